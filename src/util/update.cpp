#include "util/update.h"

// Placeholder until the update check lands: never reports an update.
namespace nuvra::util {
UpdateCheck CheckUpdate() { return {}; }
UpdateCheck CheckUpdate(const std::string&) { return {}; }
} // namespace nuvra::util
