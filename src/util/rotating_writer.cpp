/*
 * Appends lines to a log file, renames that file aside under a UTC time stamp when the next line
 * would pass the size limit, and thins out and compresses the renamed files on a background
 * thread. write() opens the file on first use; the opening, rotating and closing methods change
 * m_fd and m_size and rely on their caller holding m_writeMutex. requestCleanup counts a request
 * under m_cleanupMutex and wakes cleanupLoop, which runs cleanupOnce with neither mutex held.
 * Where both are held, m_writeMutex is taken first.
 */
#include "util/rotating_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <system_error>
#include <zlib.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/app_data.h"

namespace nuvra::util {
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr std::string_view kGzipSuffix = ".gz";
constexpr std::size_t kTimeTextLength = 23; // 2025-03-01T14-05-09.123

// Keeps a descriptor off 0, 1 and 2: with standard output closed, the log file would otherwise
// become standard output and receive every line twice.
int awayFromStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
#ifdef _WIN32
    int moved = ::_dup(fd); // the lowest free number, above the one still held
    // Each level keeps its low number occupied until the deeper call returns. With 0 to 2 free at
    // the start, descriptor 0 leads to 1, 2 and then 3, and the low ones are closed on the way
    // back.
    if (moved >= 0 && moved <= 2) moved = awayFromStandardStreams(moved);
#else
    // Gives the lowest free number from 3 up and keeps the descriptor from being inherited across
    // exec.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
#endif
    ::close(fd);
    // If duplication failed this is negative and the original is closed, so callers treat it like
    // a failed open.
    return moved;
}

std::unexpected<Error> systemError(const std::string& what, int err) {
    return fail(what + ": " + std::strerror(err));
}

// A rotated file found in the log folder.
struct Backup {
    fs::path path;
    Clock::time_point time;
    bool compressed;
    std::string baseName; // name without ".gz": a file and its compressed form share it
};

// The time written in a rotated name, or nothing when `name` is not one of ours.
std::optional<Clock::time_point> parseTimeText(std::string_view text) {
    // The exact length rules out shorter fields such as "2025-3-1", which sscanf alone would
    // accept.
    if (text.size() != kTimeTextLength) return std::nullopt;
    int year, month, day, hour, minute, second, millis;
    char tail;
    std::string copy(text);
    // Seven conversions mean that the numbers were read and nothing follows; a trailing character
    // would fill `tail` and make it eight.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%c", &year, &month, &day, &hour,
                    &minute, &second, &millis, &tail) != 7)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    std::time_t seconds = platform::utcSeconds(utc);
    if (seconds == -1) return std::nullopt;
    return Clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

// For the log "debug.log", the name "debug-2025-03-01T14-05-09.123.log.gz" loses ".gz", then the
// prefix "debug-" and the extension ".log", which leaves the time text.
std::optional<Backup> parseBackup(const fs::path& path, std::string_view prefix,
                                  std::string_view ext) {
    std::string name = platform::pathText(path.filename());
    std::string_view rest = name;
    bool compressed = rest.ends_with(kGzipSuffix);
    if (compressed) rest.remove_suffix(kGzipSuffix.size());
    if (!rest.starts_with(prefix) || !rest.ends_with(ext)) return std::nullopt;
    // Prefix and extension could match overlapping characters; without this test the unsigned
    // subtraction below would wrap.
    if (rest.size() < prefix.size() + ext.size()) return std::nullopt;
    auto time = parseTimeText(rest.substr(prefix.size(), rest.size() - prefix.size() - ext.size()));
    if (!time) return std::nullopt;
    return Backup{path, *time, compressed, std::string(rest)};
}

// Compresses `source` into `target` through a temporary file, so that `target` is either absent
// or complete even when two processes compress the same file.
bool gzipFile(const fs::path& source, const fs::path& target) {
    int in = platform::openFile(platform::pathText(source), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    platform::FileStatus info;
    // The compressed file is created with the source's permission bits, or for the owner only when
    // they can't be read.
    const unsigned mode = platform::statDescriptor(in, info) == 0 ? info.permissions : 0600;
    const std::string temp =
        platform::pathText(target) + ".tmp-" + std::to_string(platform::currentProcessId());
    // O_TRUNC lets a leftover from an earlier process with the same id be reused.
    int out = platform::openFile(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // gzdopen takes over the descriptor only when it succeeds, so the failure branch closes `out`
    // itself.
    gzFile gz = ::gzdopen(out, "wb");
    if (gz == nullptr) {
        ::close(out);
        ::close(in);
        platform::removeFile(temp);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const auto n = ::read(in, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (::gzwrite(gz, buffer.data(), static_cast<unsigned>(n)) != n) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The last compressed data is flushed here, so a full disk may show only now; the result must
    // count before the rename.
    if (::gzclose(gz) != Z_OK) ok = false; // also closes `out`
    if (ok) ok = platform::renameReplacing(temp, platform::pathText(target)) == 0;
    if (!ok) platform::removeFile(temp);
    return ok;
}

} // namespace

RotatingWriter::RotatingWriter(fs::path file, RotationSettings settings)
    : m_file(std::move(file)), m_settings(std::move(settings)) {}

RotatingWriter::~RotatingWriter() {
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        closeFile();
    }
    {
        std::lock_guard<std::mutex> lock(m_cleanupMutex);
        // Set under the mutex, so that the loop can't test m_stop and then miss the notification
        // before it sleeps.
        m_stop = true;
    }
    m_cleanupCv.notify_all();
    // May take a while: the loop finishes a running pass and serves an open request before it
    // obeys m_stop.
    if (m_cleanupThread.joinable()) m_cleanupThread.join();
}

Clock::time_point RotatingWriter::now() const {
    // Called by the writing thread in openNew and by the clean-up thread, so a supplied clock has
    // to stand concurrent calls.
    return m_settings.now ? m_settings.now() : Clock::now();
}

std::string RotatingWriter::rotatedName(const fs::path& file, Clock::time_point t) {
    auto sinceEpoch = t.time_since_epoch();
    // Rounds down, also before 1970, so the milliseconds stay within 0 to 999: -1 ms becomes
    // second -1 plus 999 ms.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    const std::tm utc = platform::utcTime(whole);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis.count()));
    // parseBackup must be able to read this form back; a change to one side only would leave
    // rotated files that clean-up no longer recognises.
    return platform::pathText(file.stem()) + "-" + stamp + platform::pathText(file.extension());
}

Status RotatingWriter::write(std::string_view line) {
    const std::uint64_t length = line.size();
    // Such a line would not fit even into an empty file, so it is refused before anything is
    // opened or rotated.
    if (length > m_settings.maxBytes)
        return fail(format("write length %llu exceeds maximum file size %llu",
                           static_cast<unsigned long long>(length),
                           static_cast<unsigned long long>(m_settings.maxBytes)));

    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_fd < 0) {
        if (auto r = openExistingOrNew(length); !r) return r;
    } else if (m_size + length > m_settings.maxBytes) {
        if (auto r = rotate(); !r) return r;
    }

    const char* data = line.data();
    std::size_t left = line.size();
    // The length to cut back to if the line can't be finished. If cutting fails, m_size goes on
    // counting the partial line, because those bytes are still in the file.
    const std::uint64_t before = m_size;
    while (left > 0) {
        // The count is passed as unsigned, so a very long line goes out in pieces of at most 1
        // GiB.
        const auto n = ::write(m_fd, data, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk or a size limit: take back the part of the line already written, so
            // that the file never ends in half a line that the next line would run on from.
            int err = n < 0 ? errno : EIO;
#ifdef _WIN32
            if (::_chsize_s(m_fd, static_cast<long long>(before)) == 0) m_size = before;
#else
            if (::ftruncate(m_fd, static_cast<off_t>(before)) == 0) m_size = before;
#endif
            return systemError("write " + platform::pathText(m_file), err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        m_size += static_cast<std::uint64_t>(n);
    }
    return {};
}

Status RotatingWriter::openExistingOrNew(std::uint64_t lineLength) {
    // Asked for at opening too, so that rotated files from earlier runs are dealt with even if
    // this run never rotates.
    requestCleanup();
    platform::FileStatus info;
    const std::string file = platform::pathText(m_file);
    if (platform::statPath(file, info) != 0) return openNew();
    // Stricter than the test in write(): with a limit of 100, a file of 90 bytes and a line of 10
    // are rotated here, while an already open file would still take the line.
    if (info.size + lineLength >= m_settings.maxBytes) return rotate();
    // O_APPEND puts each write at the current end, also after write() has cut the file back.
    int fd = awayFromStandardStreams(platform::openFile(file, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd < 0) return openNew(); // unusable as it is: start a fresh file
    m_fd = fd;
    m_size = info.size;
    return {};
}

// Expects m_fd to be closed, since it is overwritten here. On failure it stays negative, and the
// next write() starts again with openExistingOrNew.
Status RotatingWriter::openNew() {
    // The folder may have been missing or removed since start-up.
    makeDirectories(m_file.parent_path(), 0755);
    const std::string file = platform::pathText(m_file);
    unsigned mode = 0600;
    bool keepMode = false;
    platform::FileStatus info;
    if (platform::statPath(file, info) == 0) {
        mode = info.permissions;
        keepMode = true;
        // Rotated names carry milliseconds; step past a name already taken rather than replace it.
        auto t = now();
        fs::path backup;
        std::error_code ec;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            backup = m_file.parent_path() / rotatedName(m_file, t);
            if (!fs::exists(backup, ec)) break;
            t += std::chrono::milliseconds(1);
        }
        // Has to succeed before the open below, whose O_TRUNC would empty the old log.
        if (platform::renameReplacing(file, platform::pathText(backup)) != 0)
            return systemError("can't rename log file " + file, errno);
    }
    int fd = awayFromStandardStreams(
        platform::openFile(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, mode));
    if (fd < 0) return systemError("can't open new log file " + file, errno);
    // The umask may have removed bits from the mode given at creation, so the old file's
    // permissions are set again.
    if (keepMode) platform::setPermissions(fd, mode);
    m_fd = fd;
    m_size = 0;
    return {};
}

Status RotatingWriter::rotate() {
    // Closed before openNew renames the file, as Windows generally refuses to rename an open one.
    closeFile();
    auto r = openNew();
    // Requested after the rename, so that the pass finds the file just set aside.
    requestCleanup();
    return r;
}

void RotatingWriter::closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

void RotatingWriter::requestCleanup() {
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_stop) return;
    // A counter rather than a flag: if request 2 arrives while a pass covers request 1, the pass
    // ends with m_done at 1 and another one follows.
    ++m_requested;
    if (!m_cleanupThread.joinable()) {
        try {
            m_cleanupThread = std::thread([this] { cleanupLoop(); });
        } catch (const std::system_error&) {
            m_done = m_requested; // no thread: the clean-up waits for a later request
            return;
        }
    }
    m_cleanupCv.notify_all();
}

void RotatingWriter::waitForCleanup() {
    std::unique_lock<std::mutex> lock(m_cleanupMutex);
    // Only requests made so far are waited for; later ones don't prolong the wait.
    const std::uint64_t target = m_requested;
    m_cleanupCv.wait(lock, [&] { return m_done >= target || !m_cleanupThread.joinable(); });
}

void RotatingWriter::cleanupLoop() {
    std::unique_lock<std::mutex> lock(m_cleanupMutex);
    for (;;) {
        m_cleanupCv.wait(lock, [&] { return m_stop || m_requested > m_done; });
        if (m_requested > m_done) {
            // Requests arriving during a pass are served by the next one.
            const std::uint64_t covered = m_requested;
            // Released for the pass, because write() needs this mutex in requestCleanup and would
            // otherwise wait for the compression.
            lock.unlock();
            try {
                cleanupOnce();
            } catch (...) {
                // Clean-up is best effort; the log itself must go on.
            }
            lock.lock();
            m_done = covered;
            // waitForCleanup sleeps on the same condition variable as this loop.
            m_cleanupCv.notify_all();
            continue;
        }
        if (m_stop) return;
    }
}

void RotatingWriter::cleanupOnce() {
    const std::string prefix = platform::pathText(m_file.stem()) + "-";
    const std::string ext = platform::pathText(m_file.extension());
    std::error_code ec;

    std::vector<Backup> backups;
    for (fs::directory_iterator it(m_file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // The live log and unfinished ".tmp-" files don't parse as rotated names, so they stay out
        // of the list.
        if (auto b = parseBackup(it->path(), prefix, ext)) backups.push_back(std::move(*b));
    }
    std::stable_sort(backups.begin(), backups.end(),
                     [](const Backup& a, const Backup& b) { return a.time > b.time; });

    // These point into `backups`, which must not change from here on.
    std::vector<const Backup*> remove, remaining;
    if (m_settings.maxBackups > 0) {
        std::set<std::string> kept;
        for (const auto& b : backups) {
            // Counts distinct base names, so a file and its compressed form use one place. With a
            // limit of 2, the files A, A.gz, B and C give counts 1, 1, 2 and 3, and only C goes.
            kept.insert(b.baseName);
            (kept.size() > m_settings.maxBackups ? remove : remaining).push_back(&b);
        }
    } else {
        for (const auto& b : backups) remaining.push_back(&b);
    }
    if (m_settings.maxAge.count() > 0) {
        // Age is taken from the time in the name, not from the file system; a file exactly at the
        // cutoff stays.
        const auto cutoff = now() - m_settings.maxAge;
        std::vector<const Backup*> young;
        for (const Backup* b : remaining) (b->time < cutoff ? remove : young).push_back(b);
        remaining = std::move(young);
    }
    // A failed removal is ignored; the next pass lists the folder afresh and tries again.
    for (const Backup* b : remove) fs::remove(b->path, ec);

    if (!m_settings.compress) return;
    for (const Backup* b : remaining) {
        if (b->compressed) continue;
        fs::path target = b->path;
        target += kGzipSuffix;
        // The source goes only once the compressed file is complete. If the program stops in
        // between, both remain and a later pass compresses again.
        if (gzipFile(b->path, target)) fs::remove(b->path, ec);
    }
}

} // namespace nuvra::util
