/*
 * Turns printf-style calls into single timestamped lines on standard output: info and warn format
 * their arguments into a string, and writeLine adds the stamp and writes the result under one
 * lock.
 */
#include "fixer/log/logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "util/format.h"
#include "util/text_escape.h"
#include "platform/clock.h"

namespace nuvra::fixer {
namespace {

void writeLine(const std::string& message) {
    static std::mutex lineMutex;
    std::string line = formatEngineLine(message);
    // The line is complete before the lock is taken, so the lock covers only the write and the
    // flush. Two threads can therefore print in a slightly different order than their stamps
    // suggest.
    std::lock_guard<std::mutex> lock(lineMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

std::string formatEngineLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    const std::tm local = platform::localTime(now).fields;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // One line whatever the message holds: names and paths from the file are shown escaped.
    return std::string("restorer: ") + stamp + " " + util::escapeControlCharacters(message) + "\n";
}

void info(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string msg = vformat(fmt, args);
    va_end(args);
    writeLine(msg);
}

void warn(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string msg = vformat(fmt, args);
    va_end(args);
    writeLine("[WARNING] " + msg);
}

} // namespace nuvra::fixer
