#include "cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>

#include "cli/batch_command.h"
#include "cli/check_command.h"
#include "cli/options.h"
#include "fixer/files/safe_file.h"
#include "fixer/fixer.h"
#include "fixer/rules/rule.h"
#include "platform/files.h"
#include "util/receipt.h"
#include "util/text_escape.h"

namespace nuvra::cli {
namespace {

// An open input file, closed when the run ends. Only a regular file is opened: a FIFO or a
// device would block the run or never end.
class InputFile {
public:
    explicit InputFile(const std::string& path) {
        auto fd = fixer::openRegularFileForReading(path);
        if (fd) m_fd = *fd;
        else m_error = fd.error().message();
    }
    ~InputFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

} // namespace

OptionSet singleFileOptions() {
    OptionSet set;
    set.addText("input", 'i', "", "Percorso del file PDF in input (obbligatorio per CLI)");
    set.addText("output", 'o', "",
                "Percorso del file PDF in output (di default salva nella stessa directory con "
                "suffisso)");
    set.addText("level", 'l', "B", "Livello di conformità PDF/A (B, U, A)");
    set.addFlag("ua", 0, "Applica anche correzioni strutturali PDF/UA");
    set.addFlag("receipt", 0, "Genera un file JSON di log/ricevuta dell'operazione");
    set.addFlag("json-out", 0, "Stampa i risultati su terminale in formato JSON invece che testo");
    set.addFlag("subset-fonts", 0,
                "Incorpora solo i glifi usati dei font sostituiti (file più piccoli)");
    set.addFlag("help", 'h', "Mostra questo menu di aiuto");
    return set;
}

namespace {

} // namespace

std::string jsonResultLine(bool success, const std::string& message, const std::string& input,
                           const std::string& output, const std::vector<std::string>& brokenRules) {
    std::string line = std::string("{\"status\":\"") + (success ? "SUCCESS" : "ERROR") +
                       "\", \"message\":\"" + util::jsonEscape(message) + "\", \"input\":\"" +
                       util::jsonEscape(input) + "\", \"output\":\"" + util::jsonEscape(output) + "\"";
    if (!brokenRules.empty()) {
        line += ", \"rules\":[";
        for (std::size_t i = 0; i < brokenRules.size(); ++i)
            line += (i ? ",\"" : "\"") + util::jsonEscape(brokenRules[i]) + "\"";
        line += "]";
    }
    return line + "}\n";
}

std::optional<int> run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const Converter& convert) {
    // A check converts nothing; a folder (or a list, or a journal summary) is a batch run.
    if (auto check = runCheckCommand(args, out, err)) return *check;
    if (auto batch = runBatchCommand(args, out, err)) return *batch;
    OptionSet options = singleFileOptions();
    if (auto parsed = options.parse(args); !parsed) {
        err << "restor: " << parsed.error().message() << "\n" << options.listing();
        err.flush();
        return 2;
    }
    if (options.flag("help")) {
        out << "Uso di restor in modalità command-line:\n";
        out.flush();
        err << options.listing();
        err.flush();
        return 0;
    }

    // Only the three levels exist; any other text would quietly convert at level B.
    const std::optional<fixer::rules::Level> parsedLevel =
        fixer::rules::parseLevel(options.text("level"));
    if (!parsedLevel) {
        err << "restor: valore non valido \"" << util::escapeControlCharacters(options.text("level"))
            << "\" per l'opzione -l, --level: atteso B, U o A\n"
            << options.listing();
        err.flush();
        return 2;
    }

    const std::string& input = options.text("input");
    if (input.empty()) return std::nullopt;
    std::string output = options.text("output");
    const std::string& level = options.text("level");
    const bool ua = options.flag("ua");
    const bool jsonOut = options.flag("json-out");
    const bool receipt = options.flag("receipt");

    // Every outcome ends the run: one line in JSON, or text on stdout (success) / stderr (error).
    std::vector<std::string> brokenRules; // the rules an output broke, when its check failed
    auto report = [&](bool success, const std::string& message) {
        if (jsonOut) {
            out << jsonResultLine(success, message, input, output, brokenRules);
            out.flush();
        } else if (success) {
            out << util::escapeControlCharacters(message) << "\n";
            out.flush();
        } else {
            err << "ERRORE: " << util::escapeControlCharacters(message) << "\n";
            err.flush();
        }
        return success ? 0 : 1;
    };

    if (!jsonOut) {
        out << "Avvio conversione in modalità CLI...\nInput: " << util::escapeControlCharacters(input)
            << "\nLevel: " << util::escapeControlCharacters(level)
            << "\nUA: " << (ua ? "true" : "false") << "\n";
        out.flush();
    }

    InputFile inputFile(input);
    if (!inputFile.isOpen())
        return report(false, "Errore nell'apertura del file di input: " + inputFile.error());

    if (output.empty()) output = input + ".pdfa.pdf";

    fixer::ConversionOptions conversion;
    conversion.Title = "";
    conversion.Author = "";
    conversion.Level = *parsedLevel;
    conversion.ApplyPDFUA = ua;
    conversion.Optimize = false;
    conversion.MaxDepth = 100;
    conversion.SubsetFonts = options.flag("subset-fonts");

    if (auto converted = convert(input, output, conversion); !converted) {
        // Nothing is removed: a failed conversion never reaches the output path (it writes into
        // a temporary file that replaces the output only when complete), so whatever is there,
        // an earlier good result included, is kept.
        const std::string& message = converted.error().message();
        brokenRules = converted.error().root().details();
        if (receipt)
            (void)util::GenerateLogReceipt(input, output, "ERROR: " + message, level, ua, brokenRules);
        return report(false, "Errore durante la conversione: " + message);
    }
    // The converted file stays; a receipt asked for and not written is still a failed run.
    if (receipt) {
        if (auto written = util::GenerateLogReceipt(input, output, "SUCCESS", level, ua); !written)
            return report(false, "Errore nella scrittura della ricevuta: " +
                                     written.error().message());
    }
    return report(true, "Conversione completata con successo: " + output);
}

std::optional<int> run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err, [](const std::string& in, const std::string& out,
                                  fixer::ConversionOptions options) {
#ifdef __GLIBC__
        // One conversion per process: blocks of a few megabytes (font programs, the writer's
        // stream buffers) come from the heap and are reused there instead of being mapped,
        // faulted in and unmapped one by one; all goes back when the process ends moments later.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
        return fixer::FixPDFA(in, out, std::move(options));
    });
}

bool ParseAndRun(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto status = run(args, std::cout, std::cerr);
    if (!status) return false;
    std::cout.flush();
    std::cerr.flush();
    std::exit(*status);
}

} // namespace nuvra::cli
