/*
 * Decides from environment variables alone whether a window could open, without contacting a
 * display server.
 */
#include "osutil/display.h"

#include <cstdlib>
#include <string>

namespace nuvra::osutil {
namespace {

// A variable set to an empty string counts as not set.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool hasUsableDisplay() {
#ifdef __linux__
    const char* platformValue = std::getenv("QT_QPA_PLATFORM");
    std::string platform = platformValue ? platformValue : "";
    // "offscreen:x" becomes "offscreen"; without a ':' find gives npos and the whole text stays.
    platform = platform.substr(0, platform.find(':'));
    if (platform.empty()) return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    if (platform == "xcb") return isSet("DISPLAY");
    if (platform.rfind("wayland", 0) == 0) return isSet("WAYLAND_DISPLAY");
    return true;
#else
    return true;
#endif
}

} // namespace nuvra::osutil
