#pragma once
// The PDF/A-2 check of a file: every rule of the level asked that the file breaks, with where and
// how often. It changes nothing; a conversion runs it on its output before the output replaces
// anything at the output path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/pdf/document.h"
#include "fixer/rules/findings.h"
#include "util/error.h"

namespace nuvra::fixer::rules {

// The PDF/A identification the file's XMP packet declares (pdfaid:part and conformance as
// written), when it has one.
struct Claim {
    std::string part;
    std::string conformance;
};

struct CheckReport {
    Level level = Level::B;
    std::optional<Claim> claimed;
    std::vector<Violation> violations; // in clause order
    bool conforms() const { return violations.empty(); }
};

// Checks a parsed document whose file bytes are `fileBytes` against every rule of `level`.
// Fails only when a family of checks could not run to its end (the message names it).
Result<CheckReport> checkDocument(PdfDocument& doc, std::string_view fileBytes, Level level);

// Parses and checks a file held in memory, as from outside (fuzzing, tests).
Result<CheckReport> checkBytes(std::string bytes, Level level);

// Where a checked file comes from. A file from outside may be built to exhaust the parser, and
// its structure streams are measured before it is parsed; a file this program has just written
// holds only objects it already had in memory.
enum class FileOrigin { Outside, OwnOutput };

// Opens (a regular file only), maps, parses and checks the file at `path`. A file that cannot be
// read or parsed as PDF is an error.
Result<CheckReport> checkFile(const std::string& path, Level level,
                              FileOrigin origin = FileOrigin::Outside);

// The rules the check examines at some level, in clause order, and those it does not examine.
std::vector<const Rule*> checkedRules();
std::vector<const Rule*> uncheckedRules();

// "6.1.2-2, 6.2.11.4.1-1 and 2 more": the ids of the first `most` violations.
std::string listViolations(const std::vector<Violation>& violations, std::size_t most);

// The identification in the catalog's XMP packet, if any.
std::optional<Claim> readClaim(PdfDocument& doc);

} // namespace nuvra::fixer::rules
