#pragma once
#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 1: refuses documents that cannot become PDF/A (encrypted, .notdef text, no tag
// structure where level A or PDF/UA is asked for). Sets run.skiaGenerated (never clears it)
// when the Info Creator names the Skia/PDF generator.
Status validatePDF(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

// True when the document was encrypted, even if it opened with the empty user password.
bool isEncryptedDocument(PdfDocument& doc);

} // namespace nuvra::fixer
