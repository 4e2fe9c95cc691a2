#include "batch/journal.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/paths.h"

namespace nuvra::batch {
namespace {

constexpr struct {
    Outcome outcome;
    const char* word;
} kOutcomes[] = {{Outcome::Converted, "converted"}, {Outcome::Refused, "refused"},
                 {Outcome::Failed, "failed"},       {Outcome::Timeout, "timeout"},
                 {Outcome::Crashed, "crashed"},     {Outcome::OutOfMemory, "out-of-memory"}};

std::string systemError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

#ifdef _WIN32
// The lock is one byte far past any journal's end: Windows locks are mandatory, and a lock over
// the records would keep this same run, and the summary of another shard, from reading them.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool lockExclusively(int fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                        LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// The byte at `offset` of `fd`, for the search of the last line end.
bool byteAt(int fd, std::int64_t offset, char& c) {
    return ::_lseeki64(fd, offset, SEEK_SET) == offset && ::_read(fd, &c, 1) == 1;
}
#else
bool lockExclusively(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool byteAt(int fd, off_t offset, char& c) { return ::pread(fd, &c, 1, offset) == 1; }
#endif

} // namespace

const char* outcomeWord(Outcome outcome) {
    for (const auto& o : kOutcomes)
        if (o.outcome == outcome) return o.word;
    return "failed";
}

bool parseOutcome(const std::string& word, Outcome& outcome) {
    for (const auto& o : kOutcomes)
        if (word == o.word) {
            outcome = o.outcome;
            return true;
        }
    return false;
}

std::string recordLine(const JournalRecord& r) {
    nlohmann::ordered_json j;
    j["path"] = r.path;
    j["size"] = r.size;
    j["mtime_ns"] = r.mtimeNs;
    j["sha256"] = r.sha256;
    j["level"] = r.level;
    j["options"] = r.options;
    j["version"] = r.version;
    j["outcome"] = outcomeWord(r.outcome);
    j["message"] = r.message;
    if (!r.rules.empty()) j["rules"] = r.rules;
    j["output"] = r.output;
    j["output_sha256"] = r.outputSha256;
    j["output_size"] = r.outputSize;
    j["seconds"] = std::round(r.seconds * 1000) / 1000;
    j["peak_memory_kb"] = r.peakMemoryKB;
    j["host"] = r.host;
    j["shard"] = r.shard;
    j["time"] = r.time;
    // Invalid UTF-8 in a name is written as the replacement character instead of failing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<JournalRecord> parseRecordLine(const std::string& line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("riga del registro non leggibile");
    try {
        JournalRecord r;
        r.path = j.at("path").get<std::string>();
        r.size = j.at("size").get<std::uint64_t>();
        r.mtimeNs = j.at("mtime_ns").get<std::int64_t>();
        r.sha256 = j.value("sha256", "");
        r.level = j.at("level").get<std::string>();
        r.options = j.at("options").get<std::string>();
        r.version = j.at("version").get<std::string>();
        if (!parseOutcome(j.at("outcome").get<std::string>(), r.outcome))
            return fail("esito sconosciuto nel registro");
        r.message = j.value("message", "");
        r.rules = j.value("rules", std::vector<std::string>{});
        r.output = j.value("output", "");
        r.outputSha256 = j.value("output_sha256", "");
        r.outputSize = j.value("output_size", std::uint64_t{0});
        r.seconds = j.value("seconds", 0.0);
        r.peakMemoryKB = j.value("peak_memory_kb", std::uint64_t{0});
        r.host = j.value("host", "");
        r.shard = j.value("shard", "");
        r.time = j.value("time", "");
        return r;
    } catch (const nlohmann::json::exception&) {
        return fail("riga del registro incompleta");
    }
}

std::string journalFolder(const std::string& out) {
    return platform::pathText(platform::toPath(out) / ".restor");
}

std::string journalName(const std::string& shardLabel) {
    if (shardLabel.empty()) return "journal.jsonl";
    std::string name = shardLabel;
    std::replace(name.begin(), name.end(), '/', '-');
    auto dash = name.find('-');
    return "journal-" + name.substr(0, dash) + "-of-" + name.substr(dash + 1) + ".jsonl";
}

Status readJournal(const std::string& path, const std::function<void(JournalRecord&&)>& visit) {
    std::ifstream in(platform::toPath(path), std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return {};
        return fail(systemError("open " + path, errno));
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (auto record = parseRecordLine(line)) visit(std::move(*record));
    }
    if (in.bad()) return fail("read " + path + ": errore di lettura");
    return {};
}

std::vector<std::string> journalFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(platform::toPath(folder), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = platform::pathText(it->path().filename());
        if (name.starts_with("journal") && name.ends_with(".jsonl"))
            files.push_back(platform::pathText(it->path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

Result<JournalWriter> JournalWriter::open(const std::string& path) {
    std::error_code ec;
    const auto folder = platform::toPath(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("mkdir " + platform::pathText(folder) + ": " + ec.message());
    int fd = platform::openFile(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(systemError("open " + path, errno));
    JournalWriter writer(fd, path);
    if (!lockExclusively(fd))
        return fail("un'altra esecuzione sta già scrivendo il registro " + path);

    // A record cut short by a power loss is dropped, so that the next one starts on its own line.
    platform::FileStatus status;
    if (platform::statDescriptor(fd, status) != 0) return fail(systemError("stat " + path, errno));
    const auto size = static_cast<std::int64_t>(status.size);
    auto keep = size;
    char c = 0;
    while (keep > 0 && byteAt(fd, keep - 1, c) && c != '\n') --keep;
#ifdef _WIN32
    if (keep != size && ::_chsize_s(fd, keep) != 0)
        return fail(systemError("truncate " + path, errno));
    if (::_lseeki64(fd, 0, SEEK_END) < 0) return fail(systemError("seek " + path, errno));
#else
    if (keep != size && ::ftruncate(fd, keep) != 0)
        return fail(systemError("truncate " + path, errno));
    if (::lseek(fd, 0, SEEK_END) < 0) return fail(systemError("seek " + path, errno));
#endif
    return writer;
}

JournalWriter::JournalWriter(JournalWriter&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

JournalWriter::~JournalWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

Status JournalWriter::append(const JournalRecord& record) {
    const std::string line = recordLine(record);
    if (platform::writeFully(m_fd, line.data(), line.size()) !=
        static_cast<long long>(line.size()))
        return fail(systemError("write " + m_path, errno));
#ifdef _WIN32
    if (platform::syncDescriptor(m_fd) != 0) return fail(systemError("sync " + m_path, errno));
#else
    if (::fdatasync(m_fd) != 0) return fail(systemError("sync " + m_path, errno));
#endif
    return {};
}

} // namespace nuvra::batch
