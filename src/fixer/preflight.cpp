#include "fixer/preflight.h"

namespace nuvra::fixer {

// Placeholder until the pre-flight checks land: accepts every document.
Status validatePDF(PdfDocument&, ConversionOptions&) { return {}; }

} // namespace nuvra::fixer
