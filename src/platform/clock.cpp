#include "platform/clock.h"

namespace nuvra::platform {

#ifdef _WIN32

LocalTime localTime(std::time_t when) {
    LocalTime local;
    ::localtime_s(&local.fields, &when);
    // The local fields read as if they were UTC, less the moment itself: the offset.
    std::tm copy = local.fields;
    local.utcOffsetSeconds = static_cast<long>(::_mkgmtime(&copy) - when);
    return local;
}

std::tm utcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_s(&utc, &when);
    return utc;
}

std::time_t utcSeconds(std::tm utc) { return ::_mkgmtime(&utc); }

#else

LocalTime localTime(std::time_t when) {
    LocalTime local;
    ::localtime_r(&when, &local.fields);
    local.utcOffsetSeconds = local.fields.tm_gmtoff;
    return local;
}

std::tm utcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    return utc;
}

std::time_t utcSeconds(std::tm utc) { return ::timegm(&utc); }

#endif

} // namespace nuvra::platform
