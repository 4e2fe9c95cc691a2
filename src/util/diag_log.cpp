#include "util/diag_log.h"

#include <cstdarg>
#include <cstdio>

// Placeholder: standard output only, until the rotating writer lands.
namespace nuvra::util {

void InitGlobalLogger() { diagWrite(__FILE__, __LINE__, "--- Inizializzazione Logger Globale ---"); }

void diagWrite(const char* file, int line, const std::string& message) {
    std::printf("%s:%d: %s\n", file, line, message.c_str());
}

void diagWritef(const char* file, int line, const char* fmt, ...) {
    char buf[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    diagWrite(file, line, buf);
}

} // namespace nuvra::util
