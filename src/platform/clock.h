#pragma once
// Calendar time, the same on every system: local time with its offset from UTC (which Windows'
// struct tm does not carry), UTC time, and UTC fields back to seconds.

#include <ctime>

namespace nuvra::platform {

struct LocalTime {
    std::tm fields{};
    long utcOffsetSeconds = 0; // east of Greenwich positive
};

LocalTime localTime(std::time_t when);
std::tm utcTime(std::time_t when);
// The moment that the UTC fields `utc` name (timegm).
std::time_t utcSeconds(std::tm utc);

} // namespace nuvra::platform
