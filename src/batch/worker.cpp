/*
 * Converts one PDF and carries the result between processes as text. convertOne hashes the input,
 * creates the output folder, runs the fixer and measures the output, returning early with a
 * message when a required step fails. reportLine writes that report as JSON and parseReportLine
 * reads it back, so both must agree on keys and types.
 */
#include "batch/worker.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "batch/sha256.h"
#include "fixer/fixer.h"
#include "fixer/files/safe_file.h"
#include "fixer/rules/rule.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/receipt.h"

namespace nuvra::batch {

// parseWorkerArguments recovers the choices by comparing this word for all eight combinations, so
// a new choice must join that loop too. With only ua set the word is
// ua=1,subset-fonts=0,receipt=0.
std::string optionsWord(const ConversionChoices& choices) {
    return std::string("ua=") + (choices.ua ? "1" : "0") +
           ",subset-fonts=" + (choices.subsetFonts ? "1" : "0") +
           ",receipt=" + (choices.receipt ? "1" : "0");
}

WorkerReport convertOne(const std::string& input, const std::string& output,
                        const ConversionChoices& choices) {
    WorkerReport report;
    auto fd = fixer::openRegularFileForReading(input);
    if (!fd) {
        report.message = "Errore nell'apertura del file di input: " + fd.error().message();
        return report;
    }
    auto digest = sha256OfDescriptor(*fd);
    ::close(*fd);
    if (!digest) {
        report.message = "Errore nell'apertura del file di input: " + digest.error().message();
        return report;
    }
    // Stored before the remaining steps, so a refused file still reports its input's digest.
    report.sha256 = *digest;

    std::error_code ec;
    const auto folder = platform::toPath(output).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        report.message = "Errore nella creazione della cartella di output: " +
                         platform::pathText(folder) + ": " + ec.message();
        return report;
    }

    // The same request as a single-file run with these options.
    fixer::ConversionOptions conversion;
    conversion.Title = "";
    conversion.Author = "";
    // The batch command accepts only b, u and a; any other text would convert at level B.
    conversion.Level = fixer::rules::parseLevel(choices.level).value_or(fixer::rules::Level::B);
    conversion.ApplyPDFUA = choices.ua;
    conversion.Optimize = false;
    conversion.MaxDepth = 100;
    conversion.SubsetFonts = choices.subsetFonts;

    // Any fixer error gives Refused, while the other early returns keep the default Failed. A
    // receipt that cannot be written here is ignored, so the conversion error stays the one
    // reported.
    if (auto converted = fixer::FixPDFA(input, output, conversion); !converted) {
        const std::string& message = converted.error().message();
        report.rules = converted.error().root().details();
        if (choices.receipt)
            (void)util::GenerateLogReceipt(input, output, "ERROR: " + message, choices.level,
                                           choices.ua, report.rules);
        report.outcome = Outcome::Refused;
        report.message = "Errore durante la conversione: " + message;
        return report;
    }
    // After a success the receipt counts: if writing it fails the outcome stays Failed, although
    // the conversion itself succeeded.
    if (choices.receipt) {
        if (auto written = util::GenerateLogReceipt(input, output, "SUCCESS", choices.level,
                                                    choices.ua);
            !written) {
            report.message =
                "Errore nella scrittura della ricevuta: " + written.error().message();
            return report;
        }
    }
    // A digest or size that cannot be read leaves its default, empty or 0, and the outcome is
    // still Converted.
    if (auto outDigest = sha256OfFile(output)) report.outputSha256 = *outDigest;
    if (platform::FileStatus status; platform::statPath(output, status) == 0)
        report.outputSize = status.size;
    report.outcome = Outcome::Converted;
    report.message = "Conversione completata con successo: " + output;
    return report;
}

std::string reportLine(const WorkerReport& report) {
    nlohmann::json j;
    j["outcome"] = outcomeWord(report.outcome);
    j["message"] = report.message;
    if (!report.rules.empty()) j["rules"] = report.rules;
    j["sha256"] = report.sha256;
    j["output_sha256"] = report.outputSha256;
    j["output_size"] = report.outputSize;
    // Indent -1 keeps the JSON on one line and line breaks inside strings are escaped, so the
    // final newline is the only one. Invalid UTF-8 is replaced instead of making dump throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// On false, report may already hold some of the new fields.
bool parseReportLine(const std::string& line, WorkerReport& report) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        if (!parseOutcome(j.at("outcome").get<std::string>(), report.outcome)) return false;
        report.message = j.at("message").get<std::string>();
        // reportLine omits this key when there are no rules, so its absence is normal.
        report.rules = j.value("rules", std::vector<std::string>{});
        report.sha256 = j.at("sha256").get<std::string>();
        report.outputSha256 = j.at("output_sha256").get<std::string>();
        report.outputSize = j.at("output_size").get<std::uint64_t>();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace nuvra::batch
