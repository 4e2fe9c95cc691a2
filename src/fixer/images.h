#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 3: repairs image colour spaces.
Status processImagesAndColors(PdfDocument& doc, const ConversionOptions& options);

} // namespace nuvra::fixer
