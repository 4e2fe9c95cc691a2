#pragma once
// Engine log: "restorer: YYYY/MM/DD HH:MM:SS message\n" on standard output only, each line
// written whole so that lines from several threads never interleave.

#include <string>

#include "util/format.h"

namespace nuvra::fixer {

NUVRA_PRINTF(1, 2) void info(const char* fmt, ...);
NUVRA_PRINTF(1, 2) void warn(const char* fmt, ...);

// Formats one engine log line (without writing it); exposed for tests.
std::string formatEngineLine(const std::string& message);

} // namespace nuvra::fixer
