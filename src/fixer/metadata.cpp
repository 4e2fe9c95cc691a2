#include "fixer/metadata.h"

namespace nuvra::fixer {

// Placeholder until the metadata stage lands: passes the document through.
Status processMetadata(PdfDocument&, const ConversionOptions&) { return {}; }

} // namespace nuvra::fixer
