#pragma once
// The verdict on a written output: the PDF/A-2 check of the file at the level converted to.

#include <string>

#include "fixer/rules/rule.h"
#include "util/error.h"

namespace nuvra::fixer {

// Checks the file at `path`, which this program has just written, against every rule of `level`.
// A broken rule is an error whose message names the first few rules broken and whose details
// list every one ("6.2.11.4.1-1"); a file that cannot be checked is an error too.
Status verifyOutputFile(const std::string& path, rules::Level level);
// The same for a file held in memory.
Status verifyOutputBytes(const std::string& bytes, rules::Level level);

} // namespace nuvra::fixer
