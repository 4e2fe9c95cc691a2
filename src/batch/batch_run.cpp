/*
 * Converts the PDFs of a folder or a list in worker processes, and prints totals merged from the
 * journals. runBatch gathers the shard's files, settles the output folder, opens the journal,
 * drops the files that earlier records already cover and hands the rest to the supervisor. A
 * finished file, or one refused for its output name, goes through the recordFile lambda, which
 * appends the journal record before it updates the summary, the progress and the printed output.
 * Earlier records must be read before the first conversion, because they decide what is skipped.
 * printJournalSummary converts nothing and works from the journals alone.
 */
#include "batch/batch_run.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "batch/file_list.h"
#include "batch/journal.h"
#include "batch/progress.h"
#include "batch/shard.h"
#include "batch/summary.h"
#include "batch/supervisor.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/text_escape.h"
#include "util/version.h"

namespace fs = std::filesystem;

namespace nuvra::batch {
namespace {

// Gives an empty text when the system call fails; the journal records of the run then carry an
// empty host.
std::string hostName() {
#ifdef _WIN32
    wchar_t name[256] = {};
    // Goes in as the capacity of name and comes back as the length without the terminator, so the
    // view below covers exactly the name.
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
    return platform::utf8Text(std::wstring_view(name, size));
#else
    char name[256] = {};
    // A name that is too long may be cut without a terminator; the zeroed buffer and the byte held
    // back here keep the text terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
#endif
}

// The fields have fixed widths, from the year down to the milliseconds, so comparing two results
// as text compares the moments: "09:59:59.900Z" sorts before "10:00:00.050Z". runBatch relies on
// this to find the latest journal record of a file.
std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

bool isRegularFile(const std::string& path) {
    platform::FileStatus status;
    return platform::statPath(path, status) == 0 &&
           status.kind == platform::FileStatus::Kind::Regular;
}

// The supervisor's own peak memory in KB: its peak resident set (on Windows its peak working
// set), 0 when unknown.
std::uint64_t supervisorPeakKB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    // Windows reports bytes; the division gives the KB that the summary takes.
    return counters.PeakWorkingSetSize / 1024;
#else
    rusage self{};
    if (::getrusage(RUSAGE_SELF, &self) != 0) return 0;
    return static_cast<std::uint64_t>(self.ru_maxrss);
#endif
}

// Whether standard error is a terminal that shows the status line rewritten in place. A Windows
// console does once it interprets escape sequences: that is turned on for the run, and the
// console's mode is put back afterwards; a console that cannot gets plain lines.
class StatusTerminal {
public:
#ifdef _WIN32
    StatusTerminal() {
        m_console = ::GetStdHandle(STD_ERROR_HANDLE);
        // GetConsoleMode fails when standard error goes to a file or a pipe, so redirected output
        // leaves m_usable false and gets no rewritten line.
        if (m_console == nullptr || m_console == INVALID_HANDLE_VALUE ||
            !::GetConsoleMode(m_console, &m_previousMode))
            return;
        m_usable = (m_previousMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
                   ::SetConsoleMode(m_console,
                                    m_previousMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        // True only when this object changed the mode, so the destructor leaves alone a console
        // that already interpreted escape sequences.
        m_restore = m_usable && !(m_previousMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~StatusTerminal() {
        if (m_restore) ::SetConsoleMode(m_console, m_previousMode);
    }
#else
    StatusTerminal() : m_usable(::isatty(STDERR_FILENO) == 1) {}
#endif
    // On Windows a copy would put the console mode back at its own end, while the original still
    // needs it.
    StatusTerminal(const StatusTerminal&) = delete;
    StatusTerminal& operator=(const StatusTerminal&) = delete;

    bool usable() const { return m_usable; }

private:
#ifdef _WIN32
    HANDLE m_console = nullptr;
    DWORD m_previousMode = 0;
    bool m_restore = false;
#endif
    bool m_usable = false;
};

// Temporary files of workers that a killed run left in the output tree: the engine's
// ".NAME.PID-SEQ-RANDOM.tmp" and the receipt's "NAME.receipt.json.tmp-PID-...". Only those of
// this shard's files go, so that shards running side by side never touch each other's files.
void removeStaleTemporaries(const std::string& out, const Shard& shard) {
    // Group 1 is the name of the PDF being written: ".a.pdf.812-3-0f9e8d7c.tmp" gives "a.pdf". The
    // second pattern captures the same, so both can be tested against the shard in one way.
    static const std::regex engineTemp(R"(^\.(.+\.[pP][dD][fF])\.\d+-\d+-[0-9a-f]{8}\.tmp$)");
    static const std::regex receiptTemp(R"(^(.+\.[pP][dD][fF])\.receipt\.json\.tmp-\d+-.*$)");
    std::error_code ec;
    const fs::path journals = platform::toPath(journalFolder(out));
    for (auto it = fs::recursive_directory_iterator(platform::toPath(out),
                                                    fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Both paths are built from out, so they compare equal as text. Nothing in the journal
        // folder is looked at, whatever its name.
        if (it->path() == journals) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        // The match holds iterators into this string, so it must stay alive until match[1] has
        // been read.
        const std::string name = platform::pathText(it->path().filename());
        std::smatch match;
        if (!std::regex_match(name, match, engineTemp) &&
            !std::regex_match(name, match, receiptTemp))
            continue;
        // For a file directly in out the parent is out itself, for which relativeBelow gives
        // nothing; the relative path is then the bare name.
        const std::string folder =
            relativeBelow(platform::pathText(it->path().parent_path()), out).value_or("");
        // The shard is chosen by the path of the finished PDF, not of the temporary:
        // "sub/.a.pdf.812-3-0f9e8d7c.tmp" is tested as "sub/a.pdf".
        const std::string relative = folder.empty() ? match[1].str() : folder + "/" + match[1].str();
        if (!inShard(relative, shard)) continue;
        std::error_code removeError;
        // A file that cannot be removed stays where it is and does not stop the run.
        fs::remove(it->path(), removeError);
    }
}

// What the journals say of one file, kept small: a listed file costs this plus its path.
struct Earlier {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    Outcome outcome = Outcome::Failed;
    bool sameRequest = false; // level, options and program version as now
    // Empty in a map entry that was just created, which is how runBatch tells it from one already
    // filled from a record.
    std::string time;
};

// For a list, whose common folder may be as wide as "/": an output folder inside it is refused
// only when it lies at or above a listed file, where an output could land on an input.
bool outputsCouldMeetInputs(const FileList& list, const std::string& outFolder) {
    const auto below = relativeBelow(resolvedFolder(outFolder), resolvedFolder(list.root));
    // runBatch asks only after checkOutputFolder has refused the folder. No path below the root
    // then means that the output folder is the root itself, or that the overlap shows only before
    // links are resolved; both count as a possible meeting.
    if (!below) return true;
    const std::string key = comparisonKey(*below);
    for (const BatchFile& file : list.files) {
        const std::string relative = comparisonKey(file.relative);
        // With key "out", the listed file "out/a.pdf" is a conflict and "docs/a.pdf" is not. The
        // added "/" keeps "outer/a.pdf" from matching. Equality covers a listed path that is the
        // output folder itself.
        if (relative == key || relative.starts_with(key + "/")) return true;
    }
    return false;
}

// Messages can carry paths, and a path may contain line breaks or escape sequences; escaping keeps
// the message on one line and the terminal unchanged.
void usageError(std::ostream& err, const std::string& message) {
    err << "restor: " << util::escapeControlCharacters(message) << "\n";
    err.flush();
}

} // namespace

int runBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    // Result needs a starting value; each path below either assigns it or returns.
    Result<FileList> listed = fail("");
    if (!options.listPath.empty()) {
        if (options.listPath == "-") {
            listed = readList(std::cin, options.shard);
        } else {
            std::ifstream in(platform::toPath(options.listPath));
            if (!in) {
                usageError(err, "impossibile aprire l'elenco " + options.listPath + ": " +
                                    std::strerror(errno));
                return kExitUsage;
            }
            listed = readList(in, options.shard);
        }
    } else {
        listed = walkFolder(options.inputFolder, options.shard);
    }
    if (!listed) {
        usageError(err, listed.error().message());
        return kExitUsage;
    }
    FileList& list = *listed;

    const std::string outFolder = absolutePath(
        options.outputFolder.empty() ? defaultOutputFolder(options.inputFolder) : options.outputFolder);
    std::error_code ec;
    const fs::path outPath = platform::toPath(outFolder);
    // Kept apart from the overlap test because an output path that is not a folder is refused for
    // a list too, wherever it lies.
    const bool outIsNoFolder = fs::exists(outPath, ec) && !fs::is_directory(outPath, ec);
    // For a folder input a failed check ends the run. For a list, overlap with the root is
    // tolerated unless outputs could land on inputs: files from "/data" and "/home" have "/" as
    // root, and every output folder lies inside that.
    if (auto checked = checkOutputFolder(list.root, outFolder);
        !checked && (options.listPath.empty() || outIsNoFolder ||
                     outputsCouldMeetInputs(list, outFolder))) {
        usageError(err, checked.error().message());
        return kExitUsage;
    }
    fs::create_directories(outPath, ec);
    if (ec) {
        usageError(err, "impossibile creare la cartella di output " + outFolder + ": " +
                            ec.message());
        return kExitUsage;
    }

    const std::string shardText = shardLabel(options.shard);
    // A journal that cannot be opened ends the run here, before any temporary file is deleted or
    // any conversion starts.
    auto journal = JournalWriter::open(
        platform::pathText(platform::toPath(journalFolder(outFolder)) / journalName(shardText)));
    if (!journal) {
        usageError(err, journal.error().message());
        return kExitUsage;
    }
    removeStaleTemporaries(outFolder, options.shard);

    ConversionChoices choices;
    choices.level = options.level;
    choices.ua = options.ua;
    choices.subsetFonts = options.subsetFonts;
    choices.receipt = options.receipt;
    const std::string optionsText = optionsWord(choices);

    // Decide from the journals which files still need a conversion. Files whose size and
    // modification time match their record are not read again.
    std::vector<std::uint32_t> todo;
    // Counted apart because they differ in the exit status: files already done leave it at 0,
    // while earlier failures that are not retried make it 1.
    std::size_t skippedDone = 0, skippedNotRetried = 0;
    {
        std::unordered_map<std::string, Earlier> earlier;
        if (!options.force) {
            // All journals of the output folder are read, not just this shard's, so work recorded
            // under another division into shards still counts. The shard test below then keeps the
            // map down to files this run could list.
            for (const auto& file : journalFiles(journalFolder(outFolder))) {
                (void)readJournal(file, [&](JournalRecord&& r) {
                    if (!inShard(r.path, options.shard)) return;
                    Earlier& e = earlier[r.path];
                    // The latest record wins whatever the order of the journals. On equal times
                    // the record read last replaces the earlier one.
                    if (!e.time.empty() && r.time < e.time) return;
                    e.size = r.size;
                    e.mtimeNs = r.mtimeNs;
                    e.outcome = r.outcome;
                    // Any difference in level, options or program version makes the record useless
                    // for skipping, so the file is converted again.
                    e.sameRequest = r.level == options.level && r.options == optionsText &&
                                    r.version == AppVersion;
                    e.time = std::move(r.time);
                });
            }
        }
        todo.reserve(list.files.size());
        for (std::uint32_t k = 0; k < list.files.size(); ++k) {
            const BatchFile& file = list.files[k];
            auto it = earlier.find(file.relative);
            if (it != earlier.end() && file.readable && it->second.sameRequest &&
                it->second.size == file.size && it->second.mtimeNs == file.mtimeNs) {
                // A converted file is skipped only while its output is still there. If the output
                // was deleted, neither branch applies and the file is converted again.
                if (it->second.outcome == Outcome::Converted &&
                    isRegularFile(joinPath(outFolder, file.relative))) {
                    ++skippedDone;
                    continue;
                }
                // The same input with the same request is expected to fail again, so an earlier
                // failure is repeated only when a retry is asked for.
                if (it->second.outcome != Outcome::Converted && !options.retryFailed) {
                    ++skippedNotRetried;
                    continue;
                }
            }
            todo.push_back(k);
        }
    }

    // An output that Windows cannot hold (a device name, a name that differs only in letter case
    // from another file's) fails for its own file, without a conversion.
    std::vector<std::pair<std::uint32_t, std::string>> unwritable;
#ifdef _WIN32
    {
        std::unordered_map<std::size_t, std::string> conflicts;
        for (auto& [index, reason] : windowsOutputConflicts(list))
            conflicts.emplace(index, std::move(reason));
        std::erase_if(todo, [&](std::uint32_t k) {
            const auto it = conflicts.find(k);
            if (it == conflicts.end()) return false;
            unwritable.emplace_back(k, std::move(it->second));
            return true;
        });
    }
#endif

    Summary summary;
    summary.addSkippedDone(skippedDone);
    summary.addSkippedNotRetried(skippedNotRetried);
    summary.addNotPdf(list.notPdf);
    summary.addOutsideTree(list.outsideTree);

    // Declared before progress so that it is destroyed after it: the console mode goes back only
    // when progress no longer writes.
    const StatusTerminal terminal;
    Progress progress(err, terminal.usable(), list.files.size(), skippedDone + skippedNotRetried);
    const std::string host = hostName();
    // Set by the first append that fails. Later failures are not printed again, the conversions go
    // on, and the exit status becomes 1.
    bool journalFailed = false;

    // One finished file: its journal record, the summary, progress and standard output.
    auto recordFile = [&](const BatchFile& file, const WorkerResult& result) {
        JournalRecord record;
        record.path = file.relative;
        record.size = file.size;
        record.mtimeNs = file.mtimeNs;
        record.sha256 = result.report.sha256;
        record.level = options.level;
        record.options = optionsText;
        record.version = AppVersion;
        record.outcome = result.report.outcome;
        record.message = result.report.message;
        record.rules = result.report.rules;
        // The output keeps the input's relative path, so "sub/a.pdf" lands in the folder "sub" of
        // the output folder.
        record.output = joinPath(outFolder, file.relative);
        record.outputSha256 = result.report.outputSha256;
        record.outputSize = result.report.outputSize;
        record.seconds = result.seconds;
        record.peakMemoryKB = result.peakMemoryKB;
        record.host = host;
        record.shard = shardText;
        record.time = utcNow();
        // Appended as soon as the file is finished, so that an interrupted run finds it again at
        // the next start.
        if (auto appended = journal->append(record); !appended && !journalFailed) {
            journalFailed = true;
            progress.clear();
            err << "ERRORE: " << util::escapeControlCharacters(appended.error().message())
                << "\n";
        }
        summary.add(record);
        const bool converted = record.outcome == Outcome::Converted;
        progress.fileDone(converted);
        // With JSON each file gets its line on out, failures included; in text mode only failures
        // are printed, on err.
        if (options.jsonOut) {
            out << recordLine(record);
            out.flush();
        } else if (!converted) {
            // The status line is taken away first, or the message would be written onto the end of
            // it.
            progress.clear();
            err << "ERRORE: " << util::escapeControlCharacters(file.relative) << ": "
                << util::escapeControlCharacters(record.message) << "\n";
            err.flush();
        }
    };
    for (const auto& [k, reason] : unwritable) {
        WorkerResult result;
        result.report.message = "Errore nel nome del file di output: " + reason;
        recordFile(list.files[k], result);
    }

    WorkerLimits limits;
    limits.timeoutSeconds = options.timeoutSeconds;
    limits.maxMemoryMB = options.maxMemoryMB;
    Supervisor supervisor(options.jobs, limits, choices);
    const bool completed = supervisor.run(
        todo.size(),
        [&](std::size_t n) {
            const BatchFile& file = list.files[todo[n]];
            return Task{joinPath(list.root, file.relative), joinPath(outFolder, file.relative)};
        },
        [&](std::size_t n, const WorkerResult& result) { recordFile(list.files[todo[n]], result); },
        [&] { progress.tick(); });
    progress.finish();

    summary.setInterrupted(!completed);
    summary.setSupervisorPeakKB(supervisorPeakKB());
    // The steady clock is not moved by changes of the system time, so the duration cannot come out
    // negative.
    summary.setWallSeconds(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (options.jsonOut) {
        nlohmann::ordered_json line;
        line["summary"] = summary.json();
        // One line without indentation. Bytes that are not valid UTF-8, which file names may
        // contain, are replaced instead of making dump throw.
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        out << summary.text();
    }
    out.flush();

    // Tested before the failures: an interrupted run returns 130 even when some files also failed.
    if (!completed) {
        err << "Interrotto: i file non terminati saranno convertiti alla prossima esecuzione.\n";
        err.flush();
        return kExitInterrupted;
    }
    // Files left out because they failed earlier still have no output, so a run that converts
    // nothing new can return 1.
    if (journalFailed || summary.notConverted() > 0 || skippedNotRetried > 0)
        return kExitSomeNotConverted;
    return kExitAllConverted;
}

int printJournalSummary(const std::string& folder, bool json, std::ostream& out,
                        std::ostream& err) {
    auto summary = summariseJournals(folder);
    if (!summary) {
        usageError(err, summary.error().message());
        return kExitUsage;
    }
    if (json) {
        nlohmann::ordered_json line;
        line["summary"] = summary->json();
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        out << summary->text();
    }
    out.flush();
    // Judged by the merged records, so the status tells about the whole output folder and not
    // about one run.
    return summary->notConverted() > 0 ? kExitSomeNotConverted : kExitAllConverted;
}

} // namespace nuvra::batch
