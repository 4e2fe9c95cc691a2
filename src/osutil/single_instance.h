#pragma once

namespace nuvra::osutil {

// Takes the machine-wide single-instance lock for the desktop window, or ends the process with
// status 0 after logging that another instance runs. The lock is held until the process ends.
void EnsureSingleInstance();

} // namespace nuvra::osutil
