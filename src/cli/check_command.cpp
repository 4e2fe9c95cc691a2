/*
 * Runs PDF/A-2 checks from the command line and prints the verdicts as Italian text or JSON.
 * runCheckCommand first pulls `--check` and its path out of the arguments, then lets an OptionSet
 * judge what remains. A path that is not a folder is checked directly and gets a full report; a
 * folder or a list becomes a batch::FileList that checkMany spreads over threads. Those threads
 * share one work index, the counters and the output stream, the last two behind a mutex. Both
 * routes build their JSON with reportJson, so a file has the same fields in either.
 */
#include "cli/check_command.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "batch/file_list.h"
#include "cli/batch_command.h"
#include "cli/options.h"
#include "util/text_escape.h"
#include "platform/files.h"

namespace nuvra::cli {
namespace {

using fixer::rules::CheckReport;
using fixer::rules::Level;
using fixer::rules::Violation;

constexpr int kExitConforms = 0, kExitBroken = 1, kExitUsage = 2;

// `check` is not defined here: its path is optional, while a text option of OptionSet must have a
// value, so runCheckCommand takes it out before parsing. The empty defaults of `list` and `jobs`
// stand for "not given".
OptionSet checkOptions() {
    OptionSet set;
    set.addText("level", 'l', "B", "Livello di conformità PDF/A da verificare (B, U, A)");
    set.addFlag("json-out", 0, "Stampa i risultati in formato JSON invece che testo");
    set.addText("list", 0, "", "File con un percorso PDF per riga da verificare (- per lo standard input)");
    set.addText("jobs", 'j', "",
                "Numero di file verificati contemporaneamente (di default il numero di processori)");
    set.addFlag("rules", 0, "Elenca le regole PDF/A-2 e quali sono verificate");
    set.addFlag("help", 'h', "Mostra questo menu di aiuto");
    return set;
}

// A missing half of the claim shows as a question mark: part "2" with an empty conformance gives
// "PDF/A-2?", while no claim at all gives "nessuna".
std::string claimText(const std::optional<fixer::rules::Claim>& claim) {
    if (!claim) return "nessuna";
    return "PDF/A-" + (claim->part.empty() ? std::string("?") : claim->part) +
           (claim->conformance.empty() ? std::string("?") : claim->conformance);
}

// Lists at most five places. Entries with neither object nor page are skipped without counting, so
// the result is empty when nothing can be located and printReport then leaves the places out.
std::string locationText(const Violation& v) {
    std::string out;
    std::size_t shown = 0;
    for (const auto& where : v.locations) {
        if (where.object == 0 && where.page == 0) continue;
        // Tested after the skip above, so the dots appear only when a sixth printable place
        // exists; exactly five places end without them.
        if (shown == 5) {
            out += ", ...";
            break;
        }
        // The old value of `shown` decides the separator, so the first place has none. Object 12
        // on page 3 reads "oggetto 12 pagina 3"; a zero number is left out.
        out += shown++ ? ", " : "";
        if (where.object) out += format("oggetto %d", where.object);
        if (where.object && where.page) out += " ";
        if (where.page) out += format("pagina %d", where.page);
    }
    return out;
}

// The text report of a single file; checkMany prints its own shorter lines. The path, the claim,
// the error message and the details are escaped because they can carry control characters that
// would disturb the terminal or break the line layout.
void printReport(std::ostream& out, const std::string& file, Level level,
                 const Result<CheckReport>& report) {
    out << "Verifica PDF/A-2" << fixer::rules::levelLetter(level) << ": "
        << util::escapeControlCharacters(file) << "\n";
    if (!report) {
        out << "ERRORE: il file non può essere verificato: "
            << util::escapeControlCharacters(report.error().message()) << "\n";
        return;
    }
    out << "Identificazione dichiarata (XMP): " << util::escapeControlCharacters(claimText(report->claimed))
        << "\n";
    if (report->conforms()) {
        out << "CONFORME: nessuna regola violata\n";
        return;
    }
    out << "NON CONFORME: " << report->violations.size()
        << (report->violations.size() == 1 ? " regola violata\n" : " regole violate\n");
    for (const Violation& v : report->violations) {
        out << "  " << v.rule->id() << "  " << v.rule->object << ": " << v.rule->requirement;
        std::string where = locationText(v);
        // `count` is the number of times the rule was broken and can exceed the number of places
        // listed after it.
        out << " [" << v.count << (v.count == 1 ? " volta" : " volte");
        if (!where.empty()) out << "; " << where;
        out << "]";
        if (!v.detail.empty()) out << " (" << util::escapeControlCharacters(v.detail) << ")";
        out << "\n";
    }
}

// An unverifiable file has `conforms` false plus `error`, and no `claimed` or `violations` key, so
// a reader should look for `error` before treating false as a broken rule.
nlohmann::json reportJson(const std::string& file, Level level, const Result<CheckReport>& report) {
    nlohmann::json doc;
    doc["file"] = file;
    doc["level"] = std::string(1, fixer::rules::levelLetter(level));
    if (!report) {
        doc["conforms"] = false;
        doc["error"] = report.error().message();
        return doc;
    }
    doc["conforms"] = report->conforms();
    if (report->claimed)
        doc["claimed"] = {{"part", report->claimed->part},
                          {"conformance", report->claimed->conformance}};
    else
        doc["claimed"] = nullptr;
    // Set to an array explicitly: a conforming file then has `[]` here, where an untouched value
    // would be written as null.
    doc["violations"] = nlohmann::json::array();
    for (const Violation& v : report->violations) {
        nlohmann::json places = nlohmann::json::array();
        for (const auto& where : v.locations) {
            // Starts as an object for the same reason: a place without object and page becomes
            // `{}`. Unlike locationText, this keeps such places and has no limit of five.
            nlohmann::json place = nlohmann::json::object();
            if (where.object) place["object"] = where.object;
            if (where.page) place["page"] = where.page;
            places.push_back(place);
        }
        doc["violations"].push_back({{"rule", v.rule->id()},
                                     {"clause", std::string(v.rule->clause)},
                                     {"test", v.rule->test},
                                     {"object", std::string(v.rule->object)},
                                     {"description", std::string(v.rule->requirement)},
                                     {"count", v.count},
                                     {"detail", v.detail},
                                     {"locations", places}});
    }
    return doc;
}

// Indent -1 puts the document on one line, which list runs rely on for their one-document-per-line
// output. File names may hold bytes that are not UTF-8; the `replace` handler writes a replacement
// character for them, where the default handler would throw.
std::string dump(const nlohmann::json& doc) {
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A path whose status cannot be read counts as no folder, so it goes on to checkFile and the
// failure is reported as that file's error.
bool isFolder(const std::string& path) {
    platform::FileStatus status;
    return platform::statPath(path, status) == 0 &&
           status.kind == platform::FileStatus::Kind::Folder;
}

// Checks every file of the list on `jobs` threads, one line per file as each ends, then the
// summary of the rules broken most often.
int checkMany(const batch::FileList& list, Level level, unsigned jobs, bool json, std::ostream& out) {
    std::mutex lock;
    // The shared work index. The atomic increment hands every position to exactly one thread, so
    // no file is checked twice and the list itself needs no lock.
    std::atomic<std::size_t> next{0};
    std::size_t conforming = 0, broken = 0, unreadable = 0;
    std::map<const fixer::rules::Rule*, std::size_t> filesPerRule;
    auto work = [&] {
        for (std::size_t i = next++; i < list.files.size(); i = next++) {
            const std::string& relative = list.files[i].relative;
            auto report = fixer::rules::checkFile(batch::joinPath(list.root, relative), level);
            // Taken after checkFile, so the slow checks run in parallel while counters, map and
            // output are touched by one thread at a time. Lines therefore come out in the order
            // the checks end, not in list order.
            std::lock_guard<std::mutex> guard(lock);
            if (!report) ++unreadable;
            else if (report->conforms()) ++conforming;
            else ++broken;
            // Adds one per violation entry and ignores `count`: a rule broken 50 times in one
            // entry weighs the same as one broken once, which makes the figure a number of files.
            if (report)
                for (const Violation& v : report->violations) ++filesPerRule[v.rule];
            if (json) {
                out << dump(reportJson(relative, level, report)) << "\n";
            } else if (!report) {
                out << "ERRORE " << util::escapeControlCharacters(relative) << ": "
                    << util::escapeControlCharacters(report.error().message()) << "\n";
            } else if (report->conforms()) {
                out << "CONFORME " << util::escapeControlCharacters(relative) << "\n";
            } else {
                out << "NON CONFORME " << util::escapeControlCharacters(relative) << ": "
                    << fixer::rules::listViolations(report->violations, 8) << "\n";
            }
            // Flushed per file so that a reader of a long run sees each verdict as soon as it is
            // known.
            out.flush();
        }
    };
    std::vector<std::thread> threads;
    // No more threads than files, and at least one. With 8 jobs and 3 files `count` is 3: two
    // threads are started and the calling thread does the third share. An empty list gives 1, and
    // work() returns at once.
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(list.files.size())));
    for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    // The counters and the map are read without the lock from here on, which is sound only once
    // every thread has ended.
    for (auto& thread : threads) thread.join();

    // A map is ordered by its key, here the rule's address, so the pairs are copied out to be
    // sorted by number of files. Rules with equal numbers keep the map's order.
    std::vector<std::pair<const fixer::rules::Rule*, std::size_t>> frequent(filesPerRule.begin(),
                                                                            filesPerRule.end());
    std::stable_sort(frequent.begin(), frequent.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The last JSON line is told from the file lines by its single key `summary`. It carries all
    // broken rules, while the text form stops after ten.
    if (json) {
        nlohmann::json summary{{"files", list.files.size()}, {"conforming", conforming},
                               {"not_conforming", broken}, {"unreadable", unreadable},
                               {"rules", nlohmann::json::array()}};
        for (const auto& [rule, files] : frequent)
            summary["rules"].push_back({{"rule", rule->id()}, {"files", files}});
        out << dump({{"summary", summary}}) << "\n";
    } else {
        out << "Riepilogo: " << list.files.size() << " file, " << conforming << " conformi, " << broken
            << " non conformi, " << unreadable << " non verificabili\n";
        if (list.notPdf) out << "File non PDF ignorati: " << list.notPdf << "\n";
        std::size_t shown = 0;
        for (const auto& [rule, files] : frequent) {
            if (shown++ == 10) break;
            out << "  " << rule->id() << "  " << files << " file  " << rule->object << ": "
                << rule->requirement << "\n";
        }
    }
    out.flush();
    // One unreadable file is enough for a failing status, as its conformance is unknown. An empty
    // list returns kExitConforms.
    return broken || unreadable ? kExitBroken : kExitConforms;
}

} // namespace

std::string checkReportJson(const std::string& file, Level level, const Result<CheckReport>& report) {
    return dump(reportJson(file, level, report));
}

std::optional<int> runCheckCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
    // --check takes the path that follows it, or none when a list names the files.
    std::vector<std::string> rest;
    std::optional<std::string> target;
    bool asked = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
        // Accepts a path that starts with a hyphen, which the separate form below does not:
        // `--check=-a.pdf` gives "-a.pdf", the 8 being the length of "--check=". An empty path
        // still counts as given.
        if (args[i].rfind("--check=", 0) == 0) {
            asked = true;
            target = args[i].substr(8);
        } else if (args[i] == "--check") {
            // The next word is the path unless it starts with a hyphen, so in `--check --list
            // names.txt` the target stays unset and `--list` reaches the parser. When `--check` is
            // repeated, the last path given wins.
            asked = true;
            if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-'))
                target = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    // Leaves before any parsing, so options unknown to a check cause no error here and the caller
    // can try the other kinds of run.
    if (!asked) return std::nullopt;

    OptionSet options = checkOptions();
    auto usage = [&](const std::string& message) {
        err << "restor: " << util::escapeControlCharacters(message) << "\n" << options.listing();
        err.flush();
        return kExitUsage;
    };
    if (auto parsed = options.parse(rest); !parsed) return usage(parsed.error().message());
    // Help and then the rule listing are answered before the level, path and jobs are validated,
    // so neither needs a target.
    if (options.flag("help")) {
        out << "Uso di restor --check PERCORSO [-l B|U|A] [--json-out] oppure --check --list FILE:\n";
        out.flush();
        err << options.listing();
        err.flush();
        return 0;
    }
    if (options.flag("rules")) {
        // Every rule by clause, the lowest level it belongs to and whether the check examines it.
        auto checked = fixer::rules::checkedRules();
        // Bound by reference on purpose: the search compares addresses with those in `checked`,
        // and a copy of the rule would have an address that is not found there.
        for (const auto& rule : fixer::rules::catalogue()) {
            const bool examined = std::find(checked.begin(), checked.end(), &rule) != checked.end();
            out << rule.id() << "\t" << fixer::rules::levelLetter(rule.from) << "\t"
                << (examined ? "verificata" : "non verificata") << "\t" << rule.object << ": "
                << rule.requirement << "\n";
        }
        out.flush();
        return kExitConforms;
    }
    auto level = fixer::rules::parseLevel(options.text("level"));
    if (!level)
        return usage("valore non valido \"" + options.text("level") +
                     "\" per l'opzione -l, --level: atteso B, U o A");
    const bool json = options.flag("json-out");
    const std::string& listPath = options.text("list");
    if (target && !listPath.empty()) return usage("indicare un percorso per --check oppure --list, non entrambi");
    if (!target && listPath.empty()) return usage("--check richiede un file, una cartella o --list");
    unsigned jobs = availableProcessors();
    if (!options.text("jobs").empty()) {
        const std::string& text = options.text("jobs");
        // The order matters: stoul runs only on one to four digits, so it can neither throw nor
        // overflow. Accepted values are 1 to 9999; "0" and "0000" are refused, "0012" means 12.
        if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), ::isdigit) ||
            std::stoul(text) == 0)
            return usage("valore non valido \"" + text +
                         "\" per l'opzione -j, --jobs: atteso un numero intero positivo");
        jobs = static_cast<unsigned>(std::stoul(text));
    }

    // A single file is checked on the calling thread and `jobs` has no effect on it.
    if (target && !isFolder(*target)) {
        auto report = fixer::rules::checkFile(*target, *level);
        if (json) out << checkReportJson(*target, *level, report) << "\n";
        else printReport(out, *target, *level, report);
        out.flush();
        return report && report->conforms() ? kExitConforms : kExitBroken;
    }

    // A starting value only: each branch below either replaces it or returns, so its message is
    // not shown.
    Result<batch::FileList> list = fail("no files");
    if (target) {
        list = batch::walkFolder(*target, batch::Shard{});
    } else if (listPath == "-") {
        list = batch::readList(std::cin, batch::Shard{});
    } else {
        std::ifstream in(listPath);
        // A list that cannot be opened is a usage error with status 2; a failure reported by
        // readList or walkFolder ends with status 1 below.
        if (!in) return usage("impossibile leggere l'elenco \"" + listPath + "\"");
        list = batch::readList(in, batch::Shard{});
    }
    if (!list) {
        err << "ERRORE: " << util::escapeControlCharacters(list.error().message()) << "\n";
        err.flush();
        return kExitBroken;
    }
    return checkMany(*list, *level, jobs, json, out);
}

} // namespace nuvra::cli
