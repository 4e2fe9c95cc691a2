// The built-in sRGB display profile: header, tag table, shared curve, overlapping description
// tag and the MD5 profile ID.
#include "fixer/colour/srgb_profile.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

using namespace nuvra::fixer;

namespace {

// Reads a big-endian number as ICC files store them. The uint8_t casts stop bytes of 0x80 and
// above from being sign-extended; there is no range check, so callers must know the size.
uint32_t u32(std::string_view p, size_t at) {
    return (uint32_t(uint8_t(p[at])) << 24) | (uint32_t(uint8_t(p[at + 1])) << 16) |
           (uint32_t(uint8_t(p[at + 2])) << 8) | uint32_t(uint8_t(p[at + 3]));
}
uint16_t u16(std::string_view p, size_t at) {
    return uint16_t((uint8_t(p[at]) << 8) | uint8_t(p[at + 1]));
}
double s15f16(std::string_view p, size_t at) {
    // Signed fixed point with 16 fraction bits: 0x00010000 is 1.0 and 0xFFFF8000 is -0.5. The
    // int32_t cast is what makes the second one negative.
    return int32_t(u32(p, at)) / 65536.0;
}
std::string sig(std::string_view p, size_t at) {
    return std::string(p.substr(at, 4));
}

std::string hex(const std::array<uint8_t, 16>& d) {
    std::string out;
    // Two hex digits and the terminating zero.
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

} // namespace

TEST(SrgbProfile, HeaderFields) {
    std::string_view p = srgbProfile();
    // Asserted first because the reads below index the profile without checking its length.
    ASSERT_EQ(p.size(), 456u);
    EXPECT_EQ(u32(p, 0), 456u);
    EXPECT_EQ(sig(p, 4), "lcms");
    EXPECT_EQ(u32(p, 8), 0x02100000u);
    EXPECT_EQ(sig(p, 12), "mntr");
    EXPECT_EQ(sig(p, 16), "RGB ");
    EXPECT_EQ(sig(p, 20), "XYZ ");
    const uint16_t created[] = {2018, 3, 20, 9, 14, 29};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(u16(p, 24 + 2 * i), created[i]) << i;
    EXPECT_EQ(sig(p, 36), "acsp");
    EXPECT_EQ(sig(p, 40), "MSFT");
    EXPECT_EQ(u32(p, 44), 0u);                // flags
    // The attributes fill eight bytes; the OR is zero only if both halves are.
    EXPECT_EQ(u32(p, 56) | u32(p, 60), 0u);   // device attributes
    EXPECT_EQ(u32(p, 64), 0u);                // perceptual intent
    EXPECT_NEAR(s15f16(p, 68), 0.9642, 1e-4); // D50
    EXPECT_NEAR(s15f16(p, 72), 1.0, 1e-4);
    EXPECT_NEAR(s15f16(p, 76), 0.8249, 1e-4);
    // The profile ID takes bytes 84 to 99; the rest of the 128-byte header is reserved and must be
    // zero.
    EXPECT_EQ(std::string(p.substr(100, 28)), std::string(28, '\0'));
}

TEST(SrgbProfile, TagTableSharedCurveAndOverlappingDescription) {
    std::string_view p = srgbProfile();
    struct Tag {
        const char* sig;
        uint32_t offset, size;
        const char* type;
    };
    // The three TRC entries point at one curve, which ends at 360 + 96 = 456, the end of the
    // profile. The description spans 240 to 334, so it overlaps the tags from 268 up to the one at
    // 320.
    const Tag tags[] = {
        {"desc", 240, 95, "desc"}, {"cprt", 268, 12, "text"}, {"wtpt", 280, 20, "XYZ "},
        {"rXYZ", 300, 20, "XYZ "}, {"gXYZ", 320, 20, "XYZ "}, {"bXYZ", 340, 20, "XYZ "},
        {"rTRC", 360, 96, "curv"}, {"gTRC", 360, 96, "curv"}, {"bTRC", 360, 96, "curv"}};
    ASSERT_EQ(u32(p, 128), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // Entries of 12 bytes follow the count at 128. The ninth ends at 132 + 12 * 9 = 240,
        // exactly where the first tag's data starts.
        size_t e = 132 + 12 * i;
        EXPECT_EQ(sig(p, e), tags[i].sig);
        EXPECT_EQ(u32(p, e + 4), tags[i].offset) << tags[i].sig;
        EXPECT_EQ(u32(p, e + 8), tags[i].size) << tags[i].sig;
        EXPECT_EQ(sig(p, tags[i].offset), tags[i].type) << tags[i].sig;
        EXPECT_EQ(u32(p, tags[i].offset + 4), 0u) << tags[i].sig; // reserved
        EXPECT_LE(tags[i].offset + tags[i].size, p.size());
    }

    // textDescription: ASCII count 5 with "uRGB\0", then empty Unicode and ScriptCode parts,
    // whose trailing filler runs into the cprt and XYZ tags.
    EXPECT_EQ(u32(p, 248), 5u);
    // The explicit length keeps the terminating zero in the comparison, since the count of 5
    // includes it.
    EXPECT_EQ(std::string(p.substr(252, 5)), std::string("uRGB\0", 5));
    EXPECT_EQ(u32(p, 257), 0u);     // Unicode language code
    EXPECT_EQ(u32(p, 261), 0u);     // Unicode count
    EXPECT_EQ(u16(p, 265), 0u);     // ScriptCode code
    EXPECT_EQ(uint8_t(p[267]), 0u); // ScriptCode count
    EXPECT_EQ(p[276 + 3], '\0');    // cprt text is three characters and its zero
    EXPECT_NE(p[276], '\0');

    struct Xyz {
        size_t at;
        double x, y, z;
    };
    const Xyz xyz[] = {{280, 0.9505, 1.0, 1.0890},
                       {300, 0.4360, 0.2224, 0.0139},
                       {320, 0.3851, 0.7169, 0.0971},
                       {340, 0.1431, 0.0606, 0.7139}};
    for (auto const& t : xyz) {
        // The first eight bytes of an XYZ tag are its type signature and a reserved word, so the
        // values start at offset 8.
        EXPECT_NEAR(s15f16(p, t.at + 8), t.x, 1e-4) << t.at;
        EXPECT_NEAR(s15f16(p, t.at + 12), t.y, 1e-4) << t.at;
        EXPECT_NEAR(s15f16(p, t.at + 16), t.z, 1e-4) << t.at;
    }

    // The sample count follows the curve's eight-byte type header, and 12 + 42 * 2 gives the tag
    // size of 96.
    ASSERT_EQ(u32(p, 368), 42u);
    const auto& curve = srgbCurve();
    for (size_t i = 0; i < 42; ++i)
        EXPECT_EQ(u16(p, 372 + 2 * i), curve[i]) << i;
}

TEST(SrgbProfile, CurveSamplesTheTransferFunctionSlightlyBelow) {
    const auto& c = srgbCurve();
    const std::pair<size_t, uint16_t> published[] = {
        {0, 0}, {1, 124}, {2, 248}, {3, 412}, {4, 629}, {39, 58487}, {40, 61945}, {41, 65535}};
    for (auto [i, v] : published)
        EXPECT_EQ(c[i], v) << "point " << i;
    for (size_t i = 1; i < c.size(); ++i) {
        EXPECT_GT(c[i], c[i - 1]) << i;
        // The 42 points divide the input range into 41 steps. Point 1 is 1/41 / 12.92 * 65535,
        // about 123.7, against a stored 124, so a sample may lie up to 1 above the exact value and
        // up to 13 below it.
        double exact = srgbToLinear(static_cast<double>(i) / 41.0) * 65535.0;
        EXPECT_LE(c[i], exact + 1.0) << i;
        EXPECT_GE(c[i], exact - 13.0) << i;
    }
    // One value for each branch of the transfer function: 0.5 takes the power curve, 0.04 the
    // straight segment near black.
    EXPECT_NEAR(srgbToLinear(0.5), 0.21404, 1e-5);
    EXPECT_NEAR(srgbToLinear(0.04), 0.04 / 12.92, 1e-12);
}

TEST(SrgbProfile, IdIsTheMd5WithFlagsIntentAndIdZeroed) {
    // The digest itself: the RFC 1321 test vector (too short for any field to be zeroed).
    EXPECT_EQ(hex(iccProfileId("abc")), "900150983cd24fb0d6963f7d28e17f72");

    std::string p(srgbProfile());
    std::array<uint8_t, 16> stored{};
    std::memcpy(stored.data(), p.data() + 84, 16);
    EXPECT_EQ(hex(iccProfileId(p)), hex(stored));
    // An ID of all zeros means that none was computed, so the stored one must differ from that.
    EXPECT_NE(hex(stored), std::string(32, '0'));

    std::string changed = p;
    // Each of these bytes lies in a range that is zeroed before hashing: 44 to 47, 64 to 67 and 84
    // to 99. The digest therefore stays the same.
    changed[44] = 1;   // flags
    changed[67] = 3;   // rendering intent
    changed[90] = 'x'; // the ID itself
    EXPECT_EQ(hex(iccProfileId(changed)), hex(stored));
    // Byte 308 belongs to the X value of the red primary, outside the zeroed ranges. XOR with 1
    // changes it whatever it held.
    changed[300 + 8] ^= 1; // any other byte changes the ID
    EXPECT_NE(hex(iccProfileId(changed)), hex(stored));
}
