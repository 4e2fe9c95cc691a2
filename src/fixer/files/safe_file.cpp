#include "fixer/files/safe_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/files.h"

namespace nuvra::fixer {
namespace {

std::unexpected<Error> systemFailure(const std::string& what, int err) {
    return fail(what + ": " + std::strerror(err));
}

using platform::FileStatus;

Error notRegular(const std::string& path, FileStatus::Kind kind) {
    return Error(format("%s is %s, not a regular file", path.c_str(), platform::kindText(kind)));
}

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
#ifdef _WIN32
    if (slash == 2 && path[1] == ':') return path.substr(0, 3); // C:\name
#endif
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#ifndef _WIN32

// The file behind the output stream. Every megabyte written is handed to the disk at once
// (asynchronously), so the sync before the rename waits only for the last part instead of the
// whole file: the writer keeps producing while earlier data travels to the disk.
struct WritebackFile {
    static constexpr off_t kWritebackStep = 1 << 20;
    int fd = -1;
    off_t written = 0;
    off_t handedOver = 0;

    static ssize_t write(void* cookie, const char* data, size_t size) {
        auto* file = static_cast<WritebackFile*>(cookie);
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(file->fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                // A short count (0 when nothing went) marks the stream failed; errno says why.
                file->written += static_cast<off_t>(done);
                return static_cast<ssize_t>(done);
            }
            done += static_cast<size_t>(n);
        }
        file->written += static_cast<off_t>(size);
        if (file->written - file->handedOver >= kWritebackStep) {
            // Best effort: where the call is not supported, the final sync does all the work.
            (void)::sync_file_range(file->fd, file->handedOver, file->written - file->handedOver,
                                    SYNC_FILE_RANGE_WRITE);
            file->handedOver = file->written;
        }
        return static_cast<ssize_t>(size);
    }
    static int close(void* cookie) {
        auto* file = static_cast<WritebackFile*>(cookie);
        int result = ::close(file->fd);
        delete file;
        return result;
    }
};

// A buffered stream over `fd` that starts the write-back as it goes; owns `fd` once opened.
FILE* openWritebackStream(int fd) {
    auto* file = new WritebackFile{fd};
    cookie_io_functions_t functions{};
    functions.write = &WritebackFile::write;
    functions.close = &WritebackFile::close;
    FILE* stream = ::fopencookie(file, "wb", functions);
    if (stream == nullptr) delete file; // the caller still owns and closes `fd`
    return stream;
}
#else
// Windows has no early write-back to start: the stream writes straight into the file, and the
// sync before the rename (FlushFileBuffers) does the work.
FILE* openWritebackStream(int fd) { return ::_fdopen(fd, "wb"); }
#endif

} // namespace

Result<int> openRegularFileForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    int fd = platform::openFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
#ifdef _WIN32
        // Windows refuses to open a folder as a file ("access denied"): say what it is instead.
        FileStatus info;
        if (platform::statPath(path, info) == 0 && info.kind != FileStatus::Kind::Regular)
            return std::unexpected(notRegular(path, info.kind));
#endif
        return systemFailure("open " + path, err);
    }
    FileStatus info;
    if (platform::statDescriptor(fd, info) != 0) {
        int err = errno;
        ::close(fd);
        return systemFailure("stat " + path, err);
    }
    if (info.kind != FileStatus::Kind::Regular) {
        ::close(fd);
        return std::unexpected(notRegular(path, info.kind));
    }
#ifndef _WIN32
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    return fd;
}

Status checkOutputPath(const std::string& path) {
    FileStatus info;
    if (platform::statPath(path, info) != 0) return {}; // missing (or unreachable): found out later
    if (info.kind != FileStatus::Kind::Regular) return std::unexpected(notRegular(path, info.kind));
    return {};
}

Result<SafeOutputFile> SafeOutputFile::create(const std::string& path) {
    if (auto ok = checkOutputPath(path); !ok) return std::unexpected(ok.error());

    // A link at the output path: replace the file it leads to, not the link.
    std::string finalPath = path;
    FileStatus linkInfo;
    if (platform::linkStatus(path, linkInfo) == 0 && linkInfo.kind == FileStatus::Kind::Link) {
        if (std::string resolved = platform::resolvedPath(path); !resolved.empty())
            finalPath = std::move(resolved);
    }

    // A name of our own beside the output (same file system: the rename is atomic), hidden and
    // unique per process and attempt. A new file gets 0666 less the umask, as a file created in
    // place would; an existing output's permission bits are carried over.
    static std::atomic<unsigned> sequence{0};
    std::random_device random;
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempPath = format("%s/.%s.%d-%u-%08x.tmp", folderOf(finalPath).c_str(),
                          nameOf(finalPath).c_str(), platform::currentProcessId(),
                          sequence.fetch_add(1), static_cast<unsigned>(random()));
        fd = platform::openFile(tempPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return systemFailure("open " + path, errno);
    SafeOutputFile out;
    out.m_finalPath = std::move(finalPath);
    out.m_tempPath = tempPath;
    out.m_fd = fd;
    FileStatus existing;
    if (platform::statPath(out.m_finalPath, existing) == 0 &&
        platform::setPermissions(fd, existing.permissions) != 0) {
        int err = errno;
        ::close(fd);
        platform::removeFile(out.m_tempPath);
        return systemFailure("chmod " + out.m_tempPath, err);
    }
    out.m_file = openWritebackStream(fd);
    if (out.m_file == nullptr) {
        int err = errno;
        ::close(fd);
        platform::removeFile(out.m_tempPath);
        return systemFailure("open " + out.m_tempPath, err);
    }
    // The writer hands over a few kilobytes at a time; a larger buffer saves thousands of
    // system calls on a large document.
    std::setvbuf(out.m_file, nullptr, _IOFBF, 256 * 1024);
    return out;
}

SafeOutputFile::SafeOutputFile(SafeOutputFile&& other) noexcept
    : m_finalPath(std::move(other.m_finalPath)), m_tempPath(std::move(other.m_tempPath)),
      m_file(other.m_file), m_fd(other.m_fd), m_sync(std::move(other.m_sync)) {
    other.m_file = nullptr;
    other.m_fd = -1;
    other.m_tempPath.clear();
}

SafeOutputFile::~SafeOutputFile() { discard(); }

void SafeOutputFile::discard() {
    // The descriptor is closed only once the sync that uses it has ended.
    if (m_sync.valid()) m_sync.wait();
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_fd = -1;
    if (!m_tempPath.empty()) platform::removeFile(m_tempPath);
    m_tempPath.clear();
}

Status SafeOutputFile::flush() {
    if (m_file == nullptr) return fail("write: file already closed");
    errno = 0;
    if (std::fflush(m_file) != 0) return systemFailure("write " + m_tempPath, errno);
    // A failure inside an earlier fwrite leaves only the error flag behind.
    if (std::ferror(m_file)) return fail("write " + m_tempPath + ": short write");
    return {};
}

Status SafeOutputFile::startSync() {
    if (m_sync.valid()) return {};
    if (auto ok = flush(); !ok) return ok;
    const int fd = m_fd;
    try {
        m_sync = std::async(std::launch::async,
                            [fd] { return platform::syncDescriptor(fd) == 0 ? 0 : errno; });
    } catch (const std::system_error&) {
        // No thread to be had (a process at its limits): commit syncs on the caller's thread.
    }
    return {};
}

int SafeOutputFile::syncResult() {
    if (m_sync.valid()) return m_sync.get();
    return platform::syncDescriptor(m_fd) == 0 ? 0 : errno;
}

Status SafeOutputFile::commit() {
    if (!m_sync.valid()) {
        if (auto ok = flush(); !ok) {
            discard();
            return ok;
        }
    }
    // On disk before the rename: after a crash the output path holds the old or the new file,
    // never an empty or partial one.
    if (int err = syncResult(); err != 0) {
        discard();
        return systemFailure("sync " + m_tempPath, err);
    }
    FILE* file = m_file;
    m_file = nullptr;
    m_fd = -1;
    if (std::fclose(file) != 0) {
        int err = errno;
        discard();
        return systemFailure("close " + m_tempPath, err);
    }
    if (platform::renameReplacing(m_tempPath, m_finalPath) != 0) {
        int err = errno;
        discard();
        return systemFailure("rename " + m_tempPath + " to " + m_finalPath, err);
    }
    m_tempPath.clear();
    // The new name itself reaches the disk with the folder's entry.
    platform::syncFolder(folderOf(m_finalPath));
    return {};
}

} // namespace nuvra::fixer
