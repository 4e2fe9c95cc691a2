#pragma once
// A compact CMYK profile (ICC version 2, colour-space class, Lab connection space) that gives
// DeviceCMYK content a device-independent meaning under the sRGB output intent. Its transform is
// the plain complement conversion (red = (1 - cyan) * (1 - black), ...) read as sRGB, so pages
// look as viewers show DeviceCMYK without a profile. Built once by our own code.

#include <string_view>

namespace nuvra::fixer::colour {

// The profile bytes (thread-safe, built on first use).
std::string_view cmykProfile();

} // namespace nuvra::fixer::colour
