#include "fixer/uafix.h"

namespace nuvra::fixer {

// Placeholder until the accessibility stage lands: changes nothing.
Status fixArtifacts(PdfDocument&, int64_t, bool) { return {}; }

} // namespace nuvra::fixer
