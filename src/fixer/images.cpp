#include "fixer/images.h"

namespace nuvra::fixer {

// Placeholder until the image stage lands: passes the document through.
Status processImagesAndColors(PdfDocument&, const ConversionOptions&) { return {}; }

} // namespace nuvra::fixer
