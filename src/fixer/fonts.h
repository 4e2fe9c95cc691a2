#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 2: embeds every non-embedded font from the replacement catalogue.
Status processFonts(PdfDocument& doc, const ConversionOptions& options);

} // namespace nuvra::fixer
