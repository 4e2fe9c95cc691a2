#include "osutil/single_instance.h"

#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/pdf_fixtures.h"

namespace nuvra::osutil {
namespace {

#ifdef _WIN32
// On Windows the lock is the named mutex; holding a handle to it here stands for a window.
HANDLE openInstanceMutex() {
    return ::CreateMutexW(nullptr, FALSE, L"Global\\NuvraPDFFix_SingleInstanceLock_v1");
}

TEST(SingleInstance, SecondStartLogsAndExitsWithStatusZero) {
    HANDLE held = openInstanceMutex();
    ASSERT_NE(held, nullptr);
    // The death test runs this test again in a new process (up to the statement), which finds the
    // mutex held by this one. The log line goes to stdout; send it to stderr where the death
    // test looks.
    EXPECT_EXIT(
        {
            ::_dup2(2, 1);
            EnsureSingleInstance();
        },
        ::testing::ExitedWithCode(0),
        "Un'altra istanza di Nuvra PDF Fix è già in esecuzione. Mutex esistente. Uscita.");
    ::CloseHandle(held);
    // With the mutex free, the start goes on (and keeps the mutex).
    EnsureSingleInstance();
    HANDLE other = openInstanceMutex();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ::CloseHandle(other);
}
#else
using nuvra::testing::TempDir;

TEST(SingleInstance, LockIsExclusiveAndFreedWhenItsHolderCloses) {
    TempDir dir;
    auto path = dir.file("lock");
    int first = -1, second = -1;
    ASSERT_EQ(tryInstanceLock(path, first), LockOutcome::Acquired);
    EXPECT_EQ(tryInstanceLock(path, second), LockOutcome::HeldElsewhere);

    // Another process sees the lock as held as well.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = -1;
        ::_exit(tryInstanceLock(path, fd) == LockOutcome::HeldElsewhere ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ::close(first);
    EXPECT_EQ(tryInstanceLock(path, second), LockOutcome::Acquired);
    ::close(second);
}

TEST(SingleInstance, PlantedLinkOrFolderIsNotUsed) {
    TempDir dir;
    nuvra::testing::writeFile(dir.file("target"), "");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    int fd = -1;
    EXPECT_EQ(tryInstanceLock(dir.file("link"), fd), LockOutcome::Unavailable);
    EXPECT_EQ(tryInstanceLock(dir.path(), fd), LockOutcome::Unavailable);
    EXPECT_EQ(fd, -1);
}

// Points TMPDIR at a folder for the life of the object.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_old) ::setenv("TMPDIR", m_old->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_old;
};

TEST(SingleInstance, SecondStartLogsAndExitsWithStatusZero) {
    TempDir dir;
    ScopedTmpDir tmp(dir.path().string());
    ASSERT_EQ(instanceLockPath(), dir.file("NuvraPDFFix_SingleInstanceLock_v1.lock"));
    int held = -1;
    ASSERT_EQ(tryInstanceLock(instanceLockPath(), held), LockOutcome::Acquired);
    // The log line goes to stdout; send it to stderr where the death test looks.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            EnsureSingleInstance();
        },
        ::testing::ExitedWithCode(0),
        "Un'altra istanza di Nuvra PDF Fix è già in esecuzione. Mutex esistente. Uscita.");
    ::close(held);
    // With the lock free, the start goes on (and keeps the lock).
    EnsureSingleInstance();
    int other = -1;
    EXPECT_EQ(tryInstanceLock(instanceLockPath(), other), LockOutcome::HeldElsewhere);
}

#endif

} // namespace
} // namespace nuvra::osutil
