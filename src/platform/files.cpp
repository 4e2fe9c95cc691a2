/*
 * Gives file work one set of signatures over Win32 and POSIX, the half being chosen at compile
 * time. Operations returning int or long long report failure as -1 with the cause in errno, which
 * the Windows half sets through errnoOf where it calls Win32 directly. The status functions fill a
 * FileStatus through fromStat and leave it untouched on failure. readFully and writeFully serve
 * both systems and loop from the descriptor's current position, while readAt makes one read at a
 * given offset.
 */
#include "platform/files.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/paths.h"
#endif

namespace nuvra::platform {

// Regular falls into the default too, so the text only makes sense once the kind is known not to
// be Regular.
const char* kindText(FileStatus::Kind kind) {
    switch (kind) {
    case FileStatus::Kind::Folder: return "a folder";
    case FileStatus::Kind::Pipe: return "a pipe (FIFO)";
    case FileStatus::Kind::Device: return "a device";
    case FileStatus::Kind::Socket: return "a socket";
    case FileStatus::Kind::Link: return "a link";
    default: return "not a regular file";
    }
}

// Returns fewer bytes than asked at end of file, and also when an error follows some progress; -1
// means that nothing was read. A caller must therefore compare the result with `size`.
long long readFully(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // Keeps each request within the unsigned count and int result of the Windows call: 2.5 GiB
        // is read as 1, 1 and 0.5 GiB.
        const std::size_t step = std::min<std::size_t>(size - done, 1u << 30);
        const auto n = ::read(fd, bytes + done, static_cast<unsigned>(step));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<long long>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Like readFully, returns the partial count when a later write fails, so anything below `size` is
// a failure.
long long writeFully(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t step = std::min<std::size_t>(size - done, 1u << 30);
        const auto n = ::write(fd, bytes + done, static_cast<unsigned>(step));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; this gives the caller a cause, and leaving the
            // loop avoids spinning without progress.
            if (n == 0) errno = EIO;
            return done > 0 ? static_cast<long long>(done) : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

#ifdef _WIN32

namespace {

// modifiedNanoseconds keeps its default, since this structure carries whole seconds only.
FileStatus fromStat(const struct _stat64& info) {
    FileStatus status;
    const unsigned type = info.st_mode & _S_IFMT;
    status.kind = type == _S_IFREG   ? FileStatus::Kind::Regular
                  : type == _S_IFDIR ? FileStatus::Kind::Folder
                  : type == _S_IFIFO ? FileStatus::Kind::Pipe
                  : type == _S_IFCHR ? FileStatus::Kind::Device
                                     : FileStatus::Kind::Other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modifiedSeconds = info.st_mtime;
    status.permissions = info.st_mode & 0777;
    return status;
}

// errno for the thread's last Win32 error.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

} // namespace

// _O_BINARY stops the CRT from translating line ends, which would change bytes and sizes. Of
// `mode` only the owner's read and write bits pass: 0644 becomes 0600.
int openFile(const std::string& path, int flags, int mode) {
    return ::_wopen(systemPath(path).c_str(), flags | _O_BINARY, mode & (_S_IREAD | _S_IWRITE));
}

// The length test below keeps the separator of a three-character root such as "C:\", which without
// it would name the drive's current folder.
int statPath(const std::string& path, FileStatus& status) {
    struct _stat64 info {};
    std::wstring wide = systemPath(path);
    // The CRT's stat refuses a trailing separator on a folder ("C:\dir\").
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    if (::_wstat64(wide.c_str(), &info) != 0) return -1;
    status = fromStat(info);
    return 0;
}

// Only the kind is corrected here; size, time and permissions are those statPath found. The
// attribute marks every reparse point, so junctions count as links too. If the attributes cannot
// be read, statPath's kind stands.
int linkStatus(const std::string& path, FileStatus& status) {
    if (statPath(path, status) != 0) return -1;
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        status.kind = FileStatus::Kind::Link;
    return 0;
}

int statDescriptor(int fd, FileStatus& status) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) return -1;
    status = fromStat(info);
    return 0;
}

int setPermissions(int, unsigned) {
    // A new file is writable; an output is never made read-only by the program.
    return 0;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and errnoOf turns that into EXDEV,
// as rename reports it.
int renameReplacing(const std::string& from, const std::string& to) {
    if (::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = errnoOf(::GetLastError());
    return -1;
}

int removeFile(const std::string& path) {
    if (::DeleteFileW(systemPath(path).c_str())) return 0;
    errno = errnoOf(::GetLastError());
    return -1;
}

// The handle still belongs to `fd` and must not be closed here. FlushFileBuffers needs it open for
// writing.
int syncDescriptor(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (::FlushFileBuffers(handle)) return 0;
    errno = errnoOf(::GetLastError());
    return -1;
}

// Does nothing here; renameReplacing asks for write-through on the move itself.
void syncFolder(const std::string&) {}

// The path must exist: it is opened, and the system is asked for the final name behind any links.
// Every failure gives an empty string.
std::string resolvedPath(const std::string& path) {
    // Access 0 is enough to query the name, and FILE_FLAG_BACKUP_SEMANTICS is what lets a folder
    // be opened.
    HANDLE file = ::CreateFileW(systemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::wstring buffer(32768, L'\0');
    const DWORD size = ::GetFinalPathNameByHandleW(file, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()), 0);
    ::CloseHandle(file);
    // On success the size excludes the terminator; a buffer that is too small yields the size
    // needed instead, hence the second test.
    if (size == 0 || size >= buffer.size()) return {};
    // The UNC prefix has to be tested first, because the shorter one matches it as well.
    // "\\?\UNC\srv\dir" loses 8 characters and gains "\\", giving "\\srv\dir"; "\\?\C:\dir" loses
    // 4. From 250 characters on the prefix stays.
    buffer.resize(size);
    // Short enough paths go back to their everyday form.
    if (buffer.starts_with(L"\\\\?\\UNC\\") && buffer.size() < 250)
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.starts_with(L"\\\\?\\") && buffer.size() < 250)
        buffer = buffer.substr(4);
    return utf8Text(buffer);
}

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

// Compares identity, not names: two hard links to one file match. False also covers a path that
// cannot be opened.
bool sameFile(int fd, const std::string& path) {
    const auto opened = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    HANDLE named = ::CreateFileW(systemPath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE || named == INVALID_HANDLE_VALUE) {
        // Only `named` was opened here; `opened` stays with its descriptor.
        if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool known = ::GetFileInformationByHandle(opened, &a) &&
                       ::GetFileInformationByHandle(named, &b);
    ::CloseHandle(named);
    // File indexes are unique only within a volume, so the serial number has to match too.
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// One read of at most 1 GiB, so a short count is normal and the caller loops if it needs more. On
// a synchronous handle ReadFile also moves the file position, unlike pread.
long long readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    // The offset travels in two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto step = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (::ReadFile(handle, data, step, &got, &at)) return got;
    const DWORD error = ::GetLastError();
    // Reading at or past the end is an error to ReadFile; 0 matches what pread returns.
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = errnoOf(error);
    return -1;
}

#else

namespace {

// Link can come from linkStatus, whose lstat does not follow links; statPath sees the target
// instead.
FileStatus fromStat(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)    ? FileStatus::Kind::Regular
                  : S_ISDIR(info.st_mode)  ? FileStatus::Kind::Folder
                  : S_ISFIFO(info.st_mode) ? FileStatus::Kind::Pipe
                  : (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) ? FileStatus::Kind::Device
                  : S_ISSOCK(info.st_mode) ? FileStatus::Kind::Socket
                  : S_ISLNK(info.st_mode)  ? FileStatus::Kind::Link
                                           : FileStatus::Kind::Other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modifiedSeconds = info.st_mtim.tv_sec;
    status.modifiedNanoseconds = info.st_mtim.tv_nsec;
    // Drops the file type bits and keeps setuid, setgid and sticky: 0100644 becomes 0644.
    status.permissions = info.st_mode & 07777;
    return status;
}

} // namespace

// Flags pass unchanged, so a caller that wants O_CLOEXEC must include it.
int openFile(const std::string& path, int flags, int mode) {
    return ::open(path.c_str(), flags, mode);
}

int statPath(const std::string& path, FileStatus& status) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    status = fromStat(info);
    return 0;
}

int linkStatus(const std::string& path, FileStatus& status) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    status = fromStat(info);
    return 0;
}

int statDescriptor(int fd, FileStatus& status) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    status = fromStat(info);
    return 0;
}

int setPermissions(int fd, unsigned permissions) { return ::fchmod(fd, permissions & 07777); }

// Replaces an existing target in one step, but only within one file system; otherwise it fails
// with EXDEV.
int renameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()); }

int syncDescriptor(int fd) { return ::fsync(fd); }

// Flushes the folder's entries, so that a file just created or renamed in it survives a crash. It
// is best effort: no failure is reported.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// realpath allocates the result itself when given null, so it has to be released with free. A
// missing path gives an empty string.
std::string resolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

int currentProcessId() { return static_cast<int>(::getpid()); }

bool sameFile(int fd, const std::string& path) {
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // Inode numbers repeat across file systems, so the device must match as well.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Leaves the descriptor's position alone. Only interruptions are retried; a short count is
// returned as it is, and 0 means end of file.
long long readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

#endif

} // namespace nuvra::platform
