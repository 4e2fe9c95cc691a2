#pragma once
// Process-wide diagnostic log: every line to standard output and to the rotating debug.log in the
// per-user "NuvraPDFFix" folder. Any thread may log; lines never interleave.

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "util/format.h"

namespace nuvra::util {

// Sets up the process-wide diagnostic logger (standard output plus the rotating debug.log) and
// logs the initialisation line. Never fails; calling it again has no effect.
void InitGlobalLogger();

// The folder holding debug.log: the per-user application-data folder joined with "NuvraPDFFix".
std::filesystem::path diagLogFolder();

// Writes one line "YYYY/MM/DD HH:MM:SS file.cpp:123: message". Prefer the macros below, which
// fill in the caller's source position. Before InitGlobalLogger the line reaches stdout only.
void diagWrite(const char* file, int line, std::string_view message);
NUVRA_PRINTF(3, 4) void diagWritef(const char* file, int line, const char* fmt, ...);

// The complete line for `message` logged at `file`:`line` at local time `local`: the last path
// element of `file` only, and a line end unless the message already ends with one.
std::string formatDiagLine(const std::tm& local, std::string_view file, int line,
                           std::string_view message);

// Text forms of the values joined by single blanks (booleans as true/false).
template <class... Values> std::string joinValues(const Values&... values) {
    std::ostringstream out;
    out << std::boolalpha;
    bool first = true;
    ((out << (first ? "" : " ") << values, first = false), ...);
    return out.str();
}

} // namespace nuvra::util

// diagLog(values...): the values' text forms separated by blanks. diagLogf(format, ...): printf.
#define diagLog(...)                                                                               \
    ::nuvra::util::diagWrite(__FILE__, __LINE__, ::nuvra::util::joinValues(__VA_ARGS__))
#define diagLogf(...) ::nuvra::util::diagWritef(__FILE__, __LINE__, __VA_ARGS__)
