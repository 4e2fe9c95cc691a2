/*
 * Converts between PDF date strings, DateTime values and the XMP date form. parsePdfDate moves one
 * cursor through the text and accepts the date only if that cursor ends exactly at the end. The
 * formatters write the fields with their own offset and never shift them to UTC, so a parsed date
 * keeps its zone.
 */
#include "fixer/metadata/pdf_date.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "fixer/metadata/xmp.h"
#include "platform/clock.h"

namespace nuvra::fixer {
namespace {

// Reads `count` digits at `at` into `out`; false when they are not all there.
bool digits(const std::string& s, size_t& at, size_t count, int& out) {
    if (at + count > s.size()) return false;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(s[at + i]);
        if (!std::isdigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    // The output and the cursor change only once all digits are read, so a failed call leaves both
    // untouched.
    out = value;
    at += count;
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m from 1 to 12, since m - 1 indexes the table. February has 29 days in 2000 but 28 in
// 1900.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

} // namespace

std::optional<DateTime> parsePdfDate(const std::string& text) {
    DateTime d;
    size_t at = text.rfind("D:", 0) == 0 ? 2 : 0;
    if (!digits(text, at, 4, d.year)) return std::nullopt;
    // Optional fields come in order; the first one missing ends the date part.
    int* fields[] = {&d.month, &d.day, &d.hour, &d.minute, &d.second};
    for (int* field : fields) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) break;
        // A started field must be complete: "D:2024051" fails on the lone "1", while "D:2024"
        // keeps the defaults and means 1 January 2024, midnight.
        if (!digits(text, at, 2, *field)) return std::nullopt;
    }
    // The month is checked before daysInMonth is called, because the short-circuit keeps a month
    // such as 13 from reading past its table.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month) ||
        d.hour > 23 || d.minute > 59 || d.second > 59)
        return std::nullopt;
    if (at < text.size()) {
        char sign = text[at++];
        if (sign == 'Z') {
            // Some producers write "Z00'00'" or "Z'": zeros and apostrophes add nothing.
            while (at < text.size() && (text[at] == '0' || text[at] == '\'')) ++at;
        } else if (sign == '+' || sign == '-') {
            int hours = 0, minutes = 0;
            if (!digits(text, at, 2, hours) || hours > 23) return std::nullopt;
            if (at < text.size() && text[at] == '\'') ++at;
            if (at < text.size() && !digits(text, at, 2, minutes)) return std::nullopt;
            if (minutes > 59) return std::nullopt;
            if (at < text.size() && text[at] == '\'') ++at;
            // The sign applies to the whole sum: "-03'30'" gives -210, not -150.
            d.offsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
    }
    if (at != text.size()) return std::nullopt;
    return d;
}

std::string formatPdfDate(const DateTime& d) {
    char out[64];
    std::snprintf(out, sizeof out, "D:%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    std::string text = out;
    if (d.offsetMinutes == 0) return text + "Z";
    // Splitting the absolute value keeps the minus out of both parts: -210 becomes 210, then
    // "-03'30'".
    int m = std::abs(d.offsetMinutes);
    std::snprintf(out, sizeof out, "%c%02d'%02d'", d.offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    return text + out;
}

std::string formatXmpDateTime(const DateTime& d) {
    // std::tm counts years from 1900 and months from 0; formatXmpDate adds both back.
    std::tm t{};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = d.hour;
    t.tm_min = d.minute;
    t.tm_sec = d.second;
    return formatXmpDate(t, d.offsetMinutes * 60L);
}

DateTime currentDateTime() {
    std::time_t now = std::time(nullptr);
    const platform::LocalTime clock = platform::localTime(now);
    const std::tm& local = clock.fields;
    DateTime d;
    d.year = local.tm_year + 1900;
    d.month = local.tm_mon + 1;
    d.day = local.tm_mday;
    d.hour = local.tm_hour;
    d.minute = local.tm_min;
    d.second = local.tm_sec;
    d.offsetMinutes = static_cast<int>(clock.utcOffsetSeconds / 60);
    return d;
}

} // namespace nuvra::fixer
