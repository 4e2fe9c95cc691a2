#pragma once
// `restor --check PATH [-l B|U|A] [--json-out] [-j N]` and `restor --check --list FILE|-`: reports
// the PDF/A-2 rules each file breaks, converting nothing. A folder is checked file by file with
// one line per file and a summary of the rules broken most often.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixer/rules/check.h"

namespace nuvra::cli {

// The exit status of a check run (0 every file conforms, 1 a file does not or cannot be read,
// 2 a usage error), or nothing when the arguments do not ask for a check.
std::optional<int> runCheckCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

// The report of one file as one JSON document (no line end); `error` set when it was not checked.
std::string checkReportJson(const std::string& file, fixer::rules::Level level,
                            const Result<fixer::rules::CheckReport>& report);

} // namespace nuvra::cli
