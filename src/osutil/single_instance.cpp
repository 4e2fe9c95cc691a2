#include "osutil/single_instance.h"

#include <cstdlib>

#include "util/app_data.h"
#include "util/diag_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nuvra::osutil {
namespace {

[[noreturn]] void exitAsSecondInstance() {
    diagLog("Un'altra istanza di Nuvra PDF Fix è già in esecuzione. Mutex esistente. Uscita.");
    std::exit(0);
}

} // namespace

#ifdef _WIN32

void EnsureSingleInstance() {
    // The handle is never closed: the mutex lives as long as the process.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Global\\NuvraPDFFix_SingleInstanceLock_v1");
    (void)mutex;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) exitAsSecondInstance();
}

#else

std::filesystem::path instanceLockPath() {
    return util::systemTempFolder() / "NuvraPDFFix_SingleInstanceLock_v1.lock";
}

LockOutcome tryInstanceLock(const std::filesystem::path& path, int& heldFd) {
    // The folder is shared by every user: never follow a planted link, and accept only a plain
    // file of our own, as another user's mutex could not be opened either.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && fd <= 2) {
        // Never hold the lock on a standard stream's number (a closed stdout would write here).
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
    }
    if (fd < 0) return LockOutcome::Unavailable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return LockOutcome::Unavailable;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Unavailable;
    }
    heldFd = fd;
    return LockOutcome::Acquired;
}

void EnsureSingleInstance() {
    // The descriptor stays open, and the lock held, until the process ends.
    static int heldFd = -1;
    if (heldFd >= 0) return;
    if (tryInstanceLock(instanceLockPath(), heldFd) == LockOutcome::HeldElsewhere)
        exitAsSecondInstance();
}

#endif

} // namespace nuvra::osutil
