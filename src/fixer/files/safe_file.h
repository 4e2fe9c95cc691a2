#pragma once
// Safe file access for a conversion: the input is opened only when it is a regular file (a FIFO
// or device would block or never end), and the output is written into a temporary file beside
// it that replaces the output path only once complete and on disk. A failed or abandoned write
// leaves whatever was at the output path untouched.

#include <cstdio>
#include <future>
#include <string>

#include "util/error.h"

namespace nuvra::fixer {

// Opens `path` for reading without blocking on a FIFO and refuses anything but a regular file.
// The descriptor (blocking again, close-on-exec) belongs to the caller.
Result<int> openRegularFileForReading(const std::string& path);

// Fails when `path` exists and is not a regular file (folder, FIFO, device, socket). A missing
// path, or a link to a regular file, passes.
Status checkOutputPath(const std::string& path);

class SafeOutputFile {
public:
    // Creates the temporary file in the folder of `path` (a link at `path` is followed, so the
    // file it leads to is the one replaced). Refuses a `path` that is not a regular file.
    static Result<SafeOutputFile> create(const std::string& path);

    SafeOutputFile(SafeOutputFile&&) noexcept;
    SafeOutputFile& operator=(SafeOutputFile&&) = delete;
    // Without a successful commit, closes and removes the temporary file only.
    ~SafeOutputFile();

    // The buffered stream to write into; the caller never closes it.
    FILE* stream() const { return m_file; }

    // Pushes buffered data to the file; fails when any write so far failed (full disk, file
    // size limit).
    Status flush();
    // Flushes and starts syncing the file to the disk on a thread of its own, so that what the
    // caller does before commit (checking the file) overlaps the wait for the disk. Nothing may
    // be written after it.
    Status startSync();
    // Flushes, syncs (or waits for the sync started) and closes the temporary file, then renames
    // it over the output path. On error the temporary file is removed and the output path is as
    // it was.
    Status commit();

    const std::string& temporaryPath() const { return m_tempPath; }

private:
    SafeOutputFile() = default;
    void discard();
    // The errno of the sync, 0 when it succeeded; waits for a sync started by startSync.
    int syncResult();

    std::string m_finalPath;
    std::string m_tempPath;
    FILE* m_file = nullptr;
    int m_fd = -1; // the descriptor behind m_file, owned by it
    std::future<int> m_sync; // the sync started by startSync, if any
};

} // namespace nuvra::fixer
