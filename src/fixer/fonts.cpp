#include "fixer/fonts.h"

namespace nuvra::fixer {

// Placeholder until the font stage lands: passes the document through.
Status processFonts(PdfDocument&, const ConversionOptions&) { return {}; }

} // namespace nuvra::fixer
