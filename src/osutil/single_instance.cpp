#include "osutil/single_instance.h"

// Placeholder until the lock lands.
namespace nuvra::osutil {
void EnsureSingleInstance() {}
} // namespace nuvra::osutil
