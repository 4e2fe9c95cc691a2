#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 1: refuses documents that cannot become PDF/A; may set SkiaGenerated.
Status validatePDF(PdfDocument& doc, ConversionOptions& options);

} // namespace nuvra::fixer
