#pragma once
// What the graphics rules accept: rendering intents, blend modes, graphics-state entries,
// halftones, image depths, DeviceN sizes, page extents and ICC profile headers. The graphics
// check (graphics_rules.cpp) reports what breaks them, and the repairing stages (conformance,
// images) decide what to repair with the same predicates.

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuvra::fixer::rules {

inline constexpr std::size_t kMaxDeviceNColourants = 32;
inline constexpr double kMinPageExtent = 3;
inline constexpr double kMaxPageExtent = 14400;

// Names are given with their slash ("/Multiply").
bool isStandardBlendMode(std::string_view name);

// A graphics state's TR2 value may only be the name Default (TR and HTP may not appear at all).
bool isAllowedTransfer2(std::string_view name);
bool isAllowedHalftoneType(long long type);
// A type 5 halftone component for a primary colourant takes no transfer function; any other
// colourant's needs one (the Default component is exempt, see isHalftoneDefault). RGB and Gray
// components count as primaries as much as the CMYK ones.
bool isPrimaryColourant(std::string_view key);
inline bool isHalftoneDefault(std::string_view key) { return key == "/Default"; }

// BitsPerComponent of an image: 1 for an image mask, else 1, 2, 4, 8 or 16.
bool isAllowedBitsPerComponent(long long bits, bool imageMask);

// Both sides of a page box from 3 to 14,400 units.
bool isAllowedPageExtent(double width, double height);

// The fields of an ICC profile header the rules read; nothing when the data is too short for one.
struct IccHeader {
    std::string_view deviceClass; // "mntr", "prtr", "scnr", "spac", ...
    std::string_view colourSpace; // "RGB ", "CMYK", "GRAY", "Lab ", ...
    int majorVersion = 0;
};
std::optional<IccHeader> readIccHeader(std::string_view profile);
// The profile of an output intent: printer or monitor class, GRAY, RGB or CMYK, version below 5.
bool isOutputIntentProfile(const IccHeader& header);
// The profile of an ICCBased colour space: input, output, display or colour space class; GRAY,
// RGB, CMYK or Lab; version below 5.
bool isColourSpaceProfile(const IccHeader& header);

} // namespace nuvra::fixer::rules
