#pragma once
// Process-wide diagnostic log: every line to standard output and to the rotating debug.log in the
// per-user "NuvraPDFFix" folder. Any thread may log; lines never interleave.

#include <string>

namespace nuvra::util {

// Sets up the process-wide diagnostic logger. Never fails.
void InitGlobalLogger();

// Writes one line "YYYY/MM/DD HH:MM:SS file.cpp:123: message". Prefer the macros below, which
// fill in the caller's source position.
void diagWrite(const char* file, int line, const std::string& message);
[[gnu::format(printf, 3, 4)]] void diagWritef(const char* file, int line, const char* fmt, ...);

} // namespace nuvra::util

#define diagLogf(...) ::nuvra::util::diagWritef(__FILE__, __LINE__, __VA_ARGS__)
