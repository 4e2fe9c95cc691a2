#pragma once
// Size-rotating log file writer. The file is opened at the first write; when the next line would
// pass the size limit the file is renamed to "<stem>-<UTC time with ms><ext>" and a new one is
// started. A background thread removes surplus and old rotated files and gzips the rest, so a
// write never waits for compression.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"

namespace nuvra::util {

struct RotationSettings {
    std::uint64_t maxBytes = 5ull * 1024 * 1024; // per file; a longer line is refused
    std::size_t maxBackups = 3;                   // rotated files kept (a file and its .gz once)
    std::chrono::hours maxAge{28 * 24};           // rotated files older than this are removed
    bool compress = true;                         // gzip rotated files
    // Time source for rotated names and the age limit; the system clock unless set.
    std::function<std::chrono::system_clock::time_point()> now = {};
};

class RotatingWriter {
public:
    explicit RotatingWriter(std::filesystem::path file, RotationSettings settings = {});
    // Closes the file and joins the clean-up thread (a running pass is finished first).
    ~RotatingWriter();
    RotatingWriter(const RotatingWriter&) = delete;
    RotatingWriter& operator=(const RotatingWriter&) = delete;

    // Appends `line` whole. Fails when the line is longer than the limit or the file cannot be
    // opened or written; a later write tries to open the file again.
    Status write(std::string_view line);

    // Blocks until every clean-up requested so far has run (for tests and orderly shutdown).
    void waitForCleanup();

    // "<stem>-2025-03-01T14-05-09.123<ext>" for `file` and UTC time `t`.
    static std::string rotatedName(const std::filesystem::path& file,
                                   std::chrono::system_clock::time_point t);

private:
    std::chrono::system_clock::time_point now() const;
    Status openExistingOrNew(std::uint64_t lineLength);
    Status openNew();
    Status rotate();
    void closeFile();
    void requestCleanup();
    void cleanupLoop();
    void cleanupOnce();

    const std::filesystem::path m_file;
    const RotationSettings m_settings;

    std::mutex m_writeMutex; // guards the file and its size
    int m_fd = -1;
    std::uint64_t m_size = 0;

    std::mutex m_cleanupMutex; // guards the clean-up requests
    std::condition_variable m_cleanupCv;
    std::uint64_t m_requested = 0; // clean-up passes asked for
    std::uint64_t m_done = 0;      // requests covered by finished passes
    bool m_stop = false;
    std::thread m_cleanupThread;
};

} // namespace nuvra::util
