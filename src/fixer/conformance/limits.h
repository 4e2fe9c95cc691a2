#pragma once
// Implementation limits that a PDF/A-2 file keeps: integer and real ranges, string and name
// lengths, graphics-state nesting and the number of DeviceN colourants.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fixer/rules/content_rules.h"
#include "fixer/rules/graphics_rules.h"

namespace nuvra::fixer::conformance {

inline constexpr long long kMaxInteger = 2147483647LL;
inline constexpr long long kMinInteger = -2147483648LL;
using rules::kMaxDeviceNColourants;
using rules::kMaxGraphicsStateDepth;
using rules::kMaxReal;
using rules::kMaxStringBytes;
using rules::kMinNonZeroReal;

// The integer brought into range, or nothing when it is in range.
std::optional<long long> clampedInteger(long long value);
// PDF text of a real brought into range (too large: the largest allowed magnitude; non-zero but
// too close to zero: 0), or nothing when `text` is in range.
std::optional<std::string> clampedReal(std::string_view text);
// The string cut to the longest allowed length, or nothing when it fits. A UTF-16BE text string
// (byte-order mark first) is cut at a whole code unit and never inside a surrogate pair.
std::optional<std::string> shortenedString(const std::string& bytes);

} // namespace nuvra::fixer::conformance
