#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 4: output intent, XMP packet, Info, PDF/UA catalog entries, version, ID.
Status processMetadata(PdfDocument& doc, const ConversionOptions& options);

} // namespace nuvra::fixer
