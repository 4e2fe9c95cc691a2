#include "fixer/conformance/limits.h"

#include <cmath>
#include <cstdlib>

namespace nuvra::fixer::conformance {

std::optional<long long> clampedInteger(long long value) {
    if (value > kMaxInteger) return kMaxInteger;
    if (value < kMinInteger) return kMinInteger;
    return std::nullopt;
}

std::optional<std::string> clampedReal(std::string_view text) {
    std::string copy(text);
    double v = std::strtod(copy.c_str(), nullptr);
    double magnitude = std::fabs(v);
    // PDF reals have no exponent: the largest allowed magnitude, 3.4e38, written out in full.
    if (magnitude > kMaxReal)
        return std::string(v < 0 ? "-" : "") + "34" + std::string(37, '0') + ".0";
    if (magnitude != 0 && magnitude < kMinNonZeroReal) return std::string("0.0");
    return std::nullopt;
}

std::optional<std::string> shortenedString(const std::string& bytes) {
    if (bytes.size() <= kMaxStringBytes) return std::nullopt;
    size_t keep = kMaxStringBytes;
    bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                 static_cast<unsigned char>(bytes[1]) == 0xFF;
    if (utf16) {
        keep -= keep % 2;
        // The last kept unit must not be a high surrogate whose partner is cut off.
        unsigned char high = static_cast<unsigned char>(bytes[keep - 2]);
        if (high >= 0xD8 && high <= 0xDB) keep -= 2;
    }
    return bytes.substr(0, keep);
}

} // namespace nuvra::fixer::conformance
