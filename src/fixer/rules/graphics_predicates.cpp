/*
 * Answers yes-or-no questions about single graphics values of a PDF: names, numbers and ICC
 * profile headers. Nothing here reads a document or keeps state, so callers extract the value
 * first. Names are matched with their leading slash. For a profile, readIccHeader cuts the fields
 * out of the data, and the two profile predicates then judge that result.
 */
#include "fixer/rules/graphics_rules.h"

#include <algorithm>
#include <initializer_list>

namespace nuvra::fixer::rules {
namespace {

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

} // namespace

bool isStandardBlendMode(std::string_view name) {
    return oneOf(name, {"/Normal", "/Compatible", "/Multiply", "/Screen", "/Overlay", "/Darken",
                        "/Lighten", "/ColorDodge", "/ColorBurn", "/HardLight", "/SoftLight",
                        "/Difference", "/Exclusion", "/Hue", "/Saturation", "/Color",
                        "/Luminosity"});
}

bool isAllowedTransfer2(std::string_view name) { return name == "/Default"; }

bool isAllowedHalftoneType(long long type) { return type == 1 || type == 5; }

bool isPrimaryColourant(std::string_view key) {
    return oneOf(key, {"/Cyan", "/Magenta", "/Yellow", "/Black", "/Red", "/Green", "/Blue",
                       "/Gray"});
}

// An image mask may only have 1 bit, so 8 passes for an ordinary image and fails for a mask.
bool isAllowedBitsPerComponent(long long bits, bool imageMask) {
    if (imageMask) return bits == 1;
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

bool isAllowedPageExtent(double width, double height) {
    return width >= kMinPageExtent && height >= kMinPageExtent && width <= kMaxPageExtent &&
           height <= kMaxPageExtent;
}

std::optional<IccHeader> readIccHeader(std::string_view profile) {
    // Size (4), preferred CMM (4), version (4), class (4), colour space (4), ...
    if (profile.size() < 128) return std::nullopt;
    // The unsigned cast keeps a version byte above 127 from turning negative and passing the
    // "below 5" tests.
    return IccHeader{profile.substr(12, 4), profile.substr(16, 4),
                     static_cast<unsigned char>(profile[8])};
}

bool isOutputIntentProfile(const IccHeader& header) {
    return oneOf(header.deviceClass, {"prtr", "mntr"}) &&
           oneOf(header.colourSpace, {"GRAY", "RGB ", "CMYK"}) && header.majorVersion < 5;
}

// Wider than isOutputIntentProfile: a "scnr" profile or a "Lab " one passes here only.
bool isColourSpaceProfile(const IccHeader& header) {
    return oneOf(header.deviceClass, {"prtr", "mntr", "scnr", "spac"}) &&
           oneOf(header.colourSpace, {"GRAY", "RGB ", "CMYK", "Lab "}) && header.majorVersion < 5;
}

} // namespace nuvra::fixer::rules
