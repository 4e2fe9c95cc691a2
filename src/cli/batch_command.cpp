/*
 * Turns command-line arguments into a batch run or a journal summary. runBatchCommand first
 * decides whether the arguments ask for a batch at all, then handles the summary, and otherwise
 * checks each option and fills one BatchOptions for runBatch. The small parsers return nothing for
 * unacceptable text, which becomes a usage message and the usage exit code. The processor count
 * serves only as the default number of jobs.
 */
#include "cli/batch_command.h"

#include <bit>
#include <charconv>
#include <cmath>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include "batch/batch_run.h"
#include "batch/shard.h"
#include "cli/cli.h"
#include "cli/options.h"
#include "platform/files.h"
#include "util/text_escape.h"

namespace nuvra::cli {
namespace {

// Extends the single-file options, so a batch accepts those as well. The defaults are text and
// pass through the same checks as typed values.
OptionSet batchOptions() {
    OptionSet set = singleFileOptions();
    set.addText("list", 0, "", "File con un percorso PDF per riga da convertire (- per lo standard input)");
    set.addText("jobs", 'j', "",
                "Numero di file convertiti contemporaneamente (di default il numero di processori)");
    set.addText("timeout", 0, "600", "Secondi massimi di conversione per file");
    set.addText("max-memory", 0, "4096", "Memoria massima per file, in MB");
    set.addFlag("force", 0, "Converte di nuovo anche i file già convertiti");
    set.addFlag("retry-failed", 0, "Riprova anche i file rifiutati o non riusciti in precedenza");
    set.addText("shard", 0, "", "Converte solo la parte K di N dei file (K/N)");
    set.addText("summary", 0, "", "Stampa il riepilogo dei registri della cartella di output indicata");
    return set;
}

bool isFolder(const std::string& path) {
    platform::FileStatus status;
    return !path.empty() && platform::statPath(path, status) == 0 &&
           status.kind == platform::FileStatus::Kind::Folder;
}

} // namespace

// Gives at least 1 on every path, so the default job count is never zero.
unsigned availableProcessors() {
#ifdef _WIN32
    // A process held to some processors gets those; one that may use every processor of its
    // group gets every processor of the machine, since Windows spreads new processes (the
    // workers) over all processor groups.
    DWORD_PTR process = 0, system = 0;
    // Equal masks mean the process is not restricted within its group, and the machine-wide count
    // below applies. With a process mask of 0x0F and a system mask of 0xFF, four bits are set and
    // the result is 4.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0 &&
        process != system)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? static_cast<unsigned>(all) : 1;
#else
    cpu_set_t set;
    // The call fails when the kernel's processor mask is larger than the fixed-size cpu_set_t; the
    // count of online processors is then used instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
#endif
}

namespace {

// The whole text must be digits: "8" gives 8, while "8x" stops before the end and gives nothing.
// Signs, blanks, zero and values too large for the type are refused too.
std::optional<unsigned long long> positiveInteger(const std::string& text) {
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// Fractions and exponents are accepted, so "0.5" and "1e3" are valid. from_chars also reads "inf"
// and "nan", which is why the value must be finite.
std::optional<double> positiveSeconds(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

// An empty result means the arguments are not a batch request: they do not parse, ask for help, or
// name neither a summary, a list nor an existing input folder. Otherwise the result is the exit
// code.
std::optional<int> runBatchCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
    OptionSet options = batchOptions();
    if (!options.parse(args)) return std::nullopt;
    const std::string& input = options.text("input");
    const bool summary = !options.text("summary").empty();
    const bool list = !options.text("list").empty();
    if (!summary && !list && !isFolder(input)) return std::nullopt;
    if (options.flag("help")) return std::nullopt;

    // Messages can quote what the user typed, so control characters are escaped before they reach
    // the terminal.
    auto usage = [&](const std::string& message) {
        err << "restor: " << util::escapeControlCharacters(message) << "\n" << options.listing();
        err.flush();
        return batch::kExitUsage;
    };

    // Handled before the run options are checked, so a bad level or job count does not stop a
    // summary.
    if (summary) {
        if (list || !input.empty())
            return usage("--summary non si combina con -i o --list");
        return batch::printJournalSummary(options.text("summary"), options.flag("json-out"), out,
                                          err);
    }

    batch::BatchOptions run;
    if (list && !input.empty()) return usage("indicare -i oppure --list, non entrambi");
    if (list && options.text("output").empty())
        return usage("con --list la cartella di output -o è obbligatoria");
    run.inputFolder = input;
    run.listPath = options.text("list");
    run.outputFolder = options.text("output");

    std::string level = options.text("level");
    // Lowers ASCII letters only, whatever the locale. Workers and the options of a run use the
    // lower-case form, while the error message quotes the text as typed.
    for (char& c : level)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (level != "b" && level != "u" && level != "a")
        return usage("valore non valido \"" + options.text("level") +
                     "\" per l'opzione -l, --level: atteso B, U o A");
    run.level = level;
    run.ua = options.flag("ua");
    run.subsetFonts = options.flag("subset-fonts");
    run.receipt = options.flag("receipt");
    run.jsonOut = options.flag("json-out");
    run.force = options.flag("force");
    run.retryFailed = options.flag("retry-failed");

    if (options.text("jobs").empty()) {
        run.jobs = availableProcessors();
    } else {
        auto jobs = positiveInteger(options.text("jobs"));
        // The upper bound also keeps the value within unsigned for the cast below.
        if (!jobs || *jobs > 4096)
            return usage("valore non valido \"" + options.text("jobs") +
                         "\" per l'opzione -j, --jobs: atteso un numero intero positivo");
        run.jobs = static_cast<unsigned>(*jobs);
    }
    auto timeout = positiveSeconds(options.text("timeout"));
    if (!timeout)
        return usage("valore non valido \"" + options.text("timeout") +
                     "\" per l'opzione --timeout: atteso un numero di secondi positivo");
    run.timeoutSeconds = *timeout;
    auto memory = positiveInteger(options.text("max-memory"));
    // The limit is 2^30 MB, that is 2^50 bytes, so the amount still fits in 64 bits when expressed
    // in bytes.
    if (!memory || *memory > (1ull << 30))
        return usage("valore non valido \"" + options.text("max-memory") +
                     "\" per l'opzione --max-memory: atteso un numero intero di MB positivo");
    run.maxMemoryMB = *memory;
    // Without the option, run.shard keeps the default from BatchOptions.
    if (!options.text("shard").empty()) {
        auto shard = batch::parseShard(options.text("shard"));
        if (!shard)
            return usage("valore non valido \"" + options.text("shard") +
                         "\" per l'opzione --shard: atteso K/N con 1 <= K <= N");
        run.shard = *shard;
    }
    return batch::runBatch(run, out, err);
}

} // namespace nuvra::cli
