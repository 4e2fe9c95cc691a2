#pragma once
// The compact sRGB IEC 61966-2.1 display profile (ICC version 2, 456 bytes) embedded in every
// output intent. Built once by our own code and shared read-only by all conversions.

#include <array>
#include <cstdint>
#include <string_view>

namespace nuvra::fixer {

inline constexpr size_t kSrgbProfileSize = 456;
inline constexpr size_t kSrgbCurvePoints = 42;

// The profile bytes (thread-safe, built on first use).
std::string_view srgbProfile();

// The 42 sixteen-bit samples of the shared tone curve.
const std::array<uint16_t, kSrgbCurvePoints>& srgbCurve();

// The sRGB transfer function (encoded value 0..1 -> linear 0..1).
double srgbToLinear(double encoded);

// MD5 profile ID as ICC.1 prescribes: the digest of the profile with the flags (bytes 44..47),
// the rendering intent (64..67) and the ID field itself (84..99) taken as zero.
std::array<uint8_t, 16> iccProfileId(std::string_view profile);

} // namespace nuvra::fixer
