#pragma once
// The journal of a run: one JSON Lines file per shard in OUT/.restor/, appended to by the
// supervisor only, one record per finished file, each synced to disk before the file counts as
// done. Reading tolerates a last line cut short (a power loss while appending).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace nuvra::batch {

// What became of one file. The words are the journal's.
enum class Outcome { Converted, Refused, Failed, Timeout, Crashed, OutOfMemory };
const char* outcomeWord(Outcome outcome);
bool parseOutcome(const std::string& word, Outcome& outcome);

struct JournalRecord {
    std::string path; // relative to the run's root
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string sha256;
    std::string level;
    std::string options; // the other choices that shape the output, as one word
    std::string version;
    Outcome outcome = Outcome::Failed;
    std::string message; // as the single-file run words it
    std::vector<std::string> rules; // the PDF/A-2 rules an output broke when its check failed
    std::string output;
    std::string outputSha256;
    std::uint64_t outputSize = 0;
    double seconds = 0;
    std::uint64_t peakMemoryKB = 0;
    std::string host;
    std::string shard; // "K/N", or "" for a whole run
    std::string time;  // UTC, ISO 8601 with milliseconds
};

// One line of JSON (with its line end).
std::string recordLine(const JournalRecord& record);
// The record of one line; fails on anything but a complete record.
Result<JournalRecord> parseRecordLine(const std::string& line);

// The folder of the journals of output folder `out`.
std::string journalFolder(const std::string& out);
// "journal.jsonl", or "journal-K-of-N.jsonl" for a shard.
std::string journalName(const std::string& shardLabel);

// Calls `visit` for every complete record of the journal at `path`, in order. Lines that are
// not records (a cut last line) are passed over. A missing file has no records.
Status readJournal(const std::string& path, const std::function<void(JournalRecord&&)>& visit);
// Every journal file in `folder` (sorted by name).
std::vector<std::string> journalFiles(const std::string& folder);

// An open journal, locked against a second run of the same shard, appended to record by record.
class JournalWriter {
public:
    // Creates the folder and the file as needed, cuts a partial last line, and takes the lock.
    static Result<JournalWriter> open(const std::string& path);
    JournalWriter(JournalWriter&& other) noexcept;
    JournalWriter& operator=(JournalWriter&&) = delete;
    ~JournalWriter();

    // Appends the line and syncs it to disk.
    Status append(const JournalRecord& record);
    int descriptor() const { return m_fd; }

private:
    explicit JournalWriter(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd = -1;
    std::string m_path;
};

} // namespace nuvra::batch
