#pragma once
// Command-line front end: converts one PDF file per run and reports the result as Italian text or
// as one JSON line.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fixer/conversion_options.h"
#include "util/error.h"

namespace nuvra::cli {

// Runs the command line. Returns false when there is no command-line work (no input option);
// otherwise converts one file and ends the process with status 0, 1 or 2 (never returns).
bool ParseAndRun(int argc, char** argv);

// The options of a single-file run (a batch run adds its own to these).
OptionSet singleFileOptions();

// The conversion call; FixPDFA in the program, replaceable in tests.
using Converter = std::function<Status(const std::string& input, const std::string& output,
                                       fixer::ConversionOptions options)>;

// The whole command-line run on the arguments after the program name, writing its messages to
// `out` and `err`. Returns the exit status, or nothing when there is no command-line work.
std::optional<int> run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const Converter& convert);
std::optional<int> run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// {"status":"...", "message":"...", "input":"...", "output":"..."} with a line end; a
// "rules" array follows when the output's PDF/A-2 check found rules broken.
std::string jsonResultLine(bool success, const std::string& message, const std::string& input,
                           const std::string& output, const std::vector<std::string>& brokenRules = {});

} // namespace nuvra::cli
