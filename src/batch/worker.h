#pragma once
// One file's conversion inside a worker process: the same steps, options and messages as a
// single-file run, with the input's and output's SHA-256 for the journal. The report travels to
// the supervisor as one line of JSON over a pipe.

#include <string>
#include <vector>

#include "batch/journal.h"

namespace nuvra::batch {

// A worker whose allocation failed under its memory limit ends with this status.
constexpr int kOutOfMemoryStatus = 86;

// The choices applied to every file of a run.
struct ConversionChoices {
    std::string level = "b"; // lower case
    bool ua = false;
    bool subsetFonts = false;
    bool receipt = false;
};

// The one word that, with the level and the program version, decides whether an earlier output
// still answers the same request.
std::string optionsWord(const ConversionChoices& choices);

struct WorkerReport {
    Outcome outcome = Outcome::Failed;
    std::string message;
    std::vector<std::string> rules; // the PDF/A-2 rules the output broke when its check failed
    std::string sha256;
    std::string outputSha256;
    std::uint64_t outputSize = 0;
};

// Converts `input` into `output` (creating the output's folder) and says how it went.
WorkerReport convertOne(const std::string& input, const std::string& output,
                        const ConversionChoices& choices);

std::string reportLine(const WorkerReport& report);
// Nothing usable (a worker that died while writing) gives false.
bool parseReportLine(const std::string& line, WorkerReport& report);

} // namespace nuvra::batch
