#pragma once
// What the content-stream rules accept: the operators of ISO 32000-1, the filters of inline
// images, the nesting and size limits, and which operators and names draw in a device colour
// space. The content check (content_rules.cpp) reports what breaks them; the conformance pass and
// the colour stage decide what to repair with the same definitions.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixer/content/tokens.h"

namespace nuvra::fixer::rules {

inline constexpr int kMaxGraphicsStateDepth = 28;
inline constexpr std::size_t kMaxStringBytes = 32767;
inline constexpr double kMaxReal = 3.403e38;
inline constexpr double kMinNonZeroReal = 1.175e-38;

using fixer::packOperator;

// An operator ISO 32000-1 defines (its operator summary), by packed code or by text.
bool isDefinedOperatorCode(std::uint32_t code);
inline bool isDefinedOperator(std::string_view op) {
    const std::uint32_t code = packOperator(op);
    return code != 0 && isDefinedOperatorCode(code);
}

// A filter name an inline image may use (full or abbreviated, slash included).
bool isAllowedInlineImageFilter(std::string_view name);

// Device colour spaces, as bits.
enum DeviceColour : unsigned { kDeviceGray = 1, kDeviceRgb = 2, kDeviceCmyk = 4 };
// The device colour space an operator sets (g, rg, k and their stroking forms), or 0.
unsigned deviceColourOfOperator(std::string_view op);
// The device colour space a colour space name stands for (/DeviceRGB), or 0. With
// `abbreviations` (inline images), the short forms count too (/RGB).
unsigned deviceColourOfName(std::string_view name, bool abbreviations = false);

} // namespace nuvra::fixer::rules
