#pragma once
// printf-style formatting into a std::string: the one helper every log and error message uses.

#include <cstdarg>
#include <cstdio>
#include <string>

// Marks a printf-style function for the compiler's format checks. On Windows the build uses
// MinGW's C99 printf (__USE_MINGW_ANSI_STDIO), whose conversions (%zu, %lld) are GNU's.
#ifdef __MINGW32__
#define NUVRA_PRINTF(format_index, first_argument) [[gnu::format(gnu_printf, format_index, first_argument)]]
#else
#define NUVRA_PRINTF(format_index, first_argument) [[gnu::format(printf, format_index, first_argument)]]
#endif

namespace nuvra {

// Formats `fmt` with an argument list the caller started (and ends).
inline std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    return out;
}

NUVRA_PRINTF(1, 2) inline std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

} // namespace nuvra
