#pragma once
// Dates as PDF writes them ("D:20240506070809+02'00'") and as XMP writes them
// ("2024-05-06T07:08:09+02:00"), so that the document information and the XMP packet can name
// the same instant.

#include <optional>
#include <string>

namespace nuvra::fixer {

// A calendar date and time with its offset from UTC in minutes (east positive).
struct DateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0;
};

// Reads a PDF date: "D:" (optional) and a four-digit year, then optionally month, day, hour,
// minute and second (two digits each) and the zone "Z", "+HH'mm'" or "-HH'mm'" (apostrophes and
// minutes optional). A date without zone is taken as UTC. Out-of-range fields or trailing bytes
// other than a closing apostrophe make it unreadable.
std::optional<DateTime> parsePdfDate(const std::string& text);
// "D:YYYYMMDDHHmmSS" followed by "Z" at offset zero, or "+HH'mm'" / "-HH'mm'".
std::string formatPdfDate(const DateTime& date);
// RFC 3339 without fractions: "YYYY-MM-DDTHH:MM:SS" and "Z" or "+HH:MM" / "-HH:MM".
std::string formatXmpDateTime(const DateTime& date);
// The current local time with the local offset.
DateTime currentDateTime();

} // namespace nuvra::fixer
