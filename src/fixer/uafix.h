#pragma once
#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 6 (only with ApplyPDFUA): alternative text and artifact wrapping.
Status fixArtifacts(PdfDocument& doc, int64_t maxDepth, bool skiaGenerated);

} // namespace nuvra::fixer
