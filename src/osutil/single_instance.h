#pragma once
// Machine-wide single-instance lock of the desktop window. On Windows the named mutex
// "Global\NuvraPDFFix_SingleInstanceLock_v1"; elsewhere an flock on a file of that name in the
// system temporary folder, with the same meaning.

#include <filesystem>

namespace nuvra::osutil {

// Takes the machine-wide single-instance lock for the desktop window, or ends the process with
// status 0 after logging that another instance runs. The lock is held until the process ends.
// Any other failure to take the lock lets the start go on without it.
void EnsureSingleInstance();

enum class LockOutcome {
    Acquired,     // this process holds the lock now
    HeldElsewhere, // another process holds it
    Unavailable,   // the lock could not be used (permissions, odd file); run on without it
};

#ifndef _WIN32
// The lock file: "NuvraPDFFix_SingleInstanceLock_v1.lock" in the system temporary folder.
std::filesystem::path instanceLockPath();

// Tries to take the lock on `path`. On Acquired, `heldFd` receives the open descriptor that keeps
// the lock for as long as it stays open.
LockOutcome tryInstanceLock(const std::filesystem::path& path, int& heldFd);
#endif

} // namespace nuvra::osutil
