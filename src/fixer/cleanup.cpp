#include "fixer/cleanup.h"

namespace nuvra::fixer {

// Placeholder until the annotation stage lands: passes the document through.
Status processAnnotations(PdfDocument&, const ConversionOptions&) { return {}; }

} // namespace nuvra::fixer
