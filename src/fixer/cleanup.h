#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 5: removes AcroForm and forbidden annotations, adds page groups.
Status processAnnotations(PdfDocument& doc, const ConversionOptions& options);

} // namespace nuvra::fixer
