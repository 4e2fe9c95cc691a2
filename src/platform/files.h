#pragma once
// File-system calls on UTF-8 paths, the same on every system: each returns what its POSIX
// namesake returns (a descriptor, 0, or -1 with errno set). On Windows they take wide paths (long
// ones with the \\?\ prefix), open every file in binary mode, and keep descriptors opened with
// O_CLOEXEC out of child processes.

#include <cstdint>
#include <fcntl.h>
#include <string>

#ifdef _WIN32
#include <io.h>
// Flags that have no Windows meaning: a file opened on Windows never blocks on open and is
// never a controlling terminal.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#else
#include <unistd.h>
#endif

namespace nuvra::platform {

struct FileStatus {
    enum class Kind { Regular, Folder, Pipe, Device, Socket, Link, Other };
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    unsigned permissions = 0; // the mode's permission bits (07777)
};

// What kind of file `kind` is, in words ("a folder", "a pipe (FIFO)", ...).
const char* kindText(FileStatus::Kind kind);

int openFile(const std::string& path, int flags, int mode = 0666);
// Follows links.
int statPath(const std::string& path, FileStatus& status);
// Does not follow a link at `path` (Kind::Link).
int linkStatus(const std::string& path, FileStatus& status);
int statDescriptor(int fd, FileStatus& status);
// Gives the file at `fd` the permission bits `permissions` (Windows: only read-only or not).
int setPermissions(int fd, unsigned permissions);
// Renames `from` over `to`, replacing it, atomically where the system can (Windows: MoveFileExW
// with replace and write-through).
int renameReplacing(const std::string& from, const std::string& to);
int removeFile(const std::string& path);
// Brings the file's data to the disk (fsync, FlushFileBuffers).
int syncDescriptor(int fd);
// Brings a folder's entries (a new name) to the disk; nothing to do on Windows, where the
// write-through rename already did.
void syncFolder(const std::string& folder);
// The path `path` leads to with every link resolved; empty when it cannot be resolved.
std::string resolvedPath(const std::string& path);
int currentProcessId();
// True when `path` names the file open at `fd` (the same file, whatever the spelling or link).
bool sameFile(int fd, const std::string& path);

// Reads up to `size` bytes at `offset` without moving the file position where the system allows
// (pread; ReadFile at an offset); the count read, 0 at the end, -1 with errno on an error.
long long readAt(int fd, void* data, std::size_t size, std::uint64_t offset);

// Reads or writes exactly `size` bytes unless the file ends or an error stops it; the count done.
long long readFully(int fd, void* data, std::size_t size);
long long writeFully(int fd, const void* data, std::size_t size);

} // namespace nuvra::platform
