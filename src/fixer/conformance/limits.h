#pragma once
// Bringing values into the implementation limits a PDF/A-2 file keeps (the limits themselves are
// in content/operators.h, DeviceN colourants with the graphics rules).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fixer/content/operators.h"
#include "fixer/rules/graphics_rules.h"

namespace nuvra::fixer::conformance {

using rules::kMaxDeviceNColourants;

// The integer brought into range, or nothing when it is in range.
std::optional<long long> clampedInteger(long long value);
// PDF text of a real brought into range (too large: the largest allowed magnitude; non-zero but
// too close to zero: 0), or nothing when `text` is in range.
std::optional<std::string> clampedReal(std::string_view text);
// The string cut to the longest allowed length, or nothing when it fits. A UTF-16BE text string
// (byte-order mark first) is cut at a whole code unit and never inside a surrogate pair.
std::optional<std::string> shortenedString(const std::string& bytes);

} // namespace nuvra::fixer::conformance
