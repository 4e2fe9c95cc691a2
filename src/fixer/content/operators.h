#pragma once
// The language of content streams as ISO 32000-1 defines it: its operators, the device colour
// spaces operators and names select, the standard rendering intents, the filters an inline image
// may use, and the implementation limits (Annex C) a stream keeps to be read everywhere. The
// content scan, the repair screen, the content check and the repairing stages share these.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fixer/content/tokens.h"

namespace nuvra::fixer {

inline constexpr long long kMaxInteger = 2147483647LL;
inline constexpr long long kMinInteger = -2147483648LL;
inline constexpr int kMaxGraphicsStateDepth = 28;
inline constexpr std::size_t kMaxStringBytes = 32767;
inline constexpr std::size_t kMaxNameBytes = 127;
inline constexpr double kMaxReal = 3.403e38;
inline constexpr double kMinNonZeroReal = 1.175e-38;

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

// One of the four standard rendering intents; `name` with its slash, e.g. "/Perceptual".
bool isStandardIntent(std::string_view name);

} // namespace nuvra::fixer
