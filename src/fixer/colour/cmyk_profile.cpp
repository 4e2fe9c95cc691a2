/*
 * Builds a small ICC version 2 CMYK profile in memory, treating CMYK as the complement of sRGB.
 * Two sampled tables carry the colours: CMYK to Lab goes through sRGB, and Lab to CMYK goes back
 * the same way with as much black as possible. The Writer lays down big-endian fields, and build()
 * makes the tag data first because the header and tag table need its sizes.
 */
#include "fixer/colour/cmyk_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixer/colour/srgb_profile.h"

namespace nuvra::fixer::colour {
namespace {

// D50, the profile connection space's white.
constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
// Linear sRGB <-> XYZ relative to D50 (Bradford-adapted sRGB primaries).
constexpr double kRgbToXyz[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                    {0.2225045, 0.7168786, 0.0606169},
                                    {0.0139322, 0.0971045, 0.7141733}};
// Inverse of the matrix above; change both together or the two tables stop matching.
constexpr double kXyzToRgb[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                    {-0.9787684, 1.9161415, 0.0334540},
                                    {0.0719453, -0.2289914, 1.4052427}};
// A table holds grid^inputs * outputs values: 5^4 * 3 = 1875 here and 9^3 * 4 = 2916 for the
// other, so a finer grid grows the profile quickly.
constexpr int kCmykGrid = 5; // CMYK -> Lab samples per input
constexpr int kLabGrid = 9;  // Lab -> CMYK samples per input

double linearToSrgb(double v) {
    // Lab nodes outside the sRGB gamut give values below 0 or above 1; clamping brings them to the
    // nearest end of each channel.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

std::array<double, 3> srgbToLab(const std::array<double, 3>& rgb) {
    double lin[3], xyz[3];
    for (int i = 0; i < 3; ++i)
        lin[i] = srgbToLinear(rgb[i]);
    for (int i = 0; i < 3; ++i)
        xyz[i] = kRgbToXyz[i][0] * lin[0] + kRgbToXyz[i][1] * lin[1] + kRgbToXyz[i][2] * lin[2];
    // Cube root with a straight piece near black. The limit 216/24389 is (6/29)^3, which is why
    // the inverse in labToSrgb switches at 6/29.
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    double fx = f(xyz[0] / kWhite[0]), fy = f(xyz[1] / kWhite[1]), fz = f(xyz[2] / kWhite[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

std::array<double, 3> labToSrgb(double l, double a, double b) {
    double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : (116 * t - 16) * 27 / 24389; };
    double xyz[3] = {finv(fx) * kWhite[0], finv(fy) * kWhite[1], finv(fz) * kWhite[2]};
    std::array<double, 3> rgb{};
    for (int i = 0; i < 3; ++i)
        rgb[i] = linearToSrgb(kXyzToRgb[i][0] * xyz[0] + kXyzToRgb[i][1] * xyz[1] +
                              kXyzToRgb[i][2] * xyz[2]);
    return rgb;
}

uint16_t unit16(double v) {
    return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// Version 2 sixteen-bit Lab encoding: L 0..100 -> 0..0xFF00, a and b -128..127.996 -> 0..0xFFFF.
std::array<uint16_t, 3> encodeLab(const std::array<double, 3>& lab) {
    // L 100 becomes 65280 and a neutral a or b 32768. The clamp matters at the top: a = 128 would
    // give 65536, which wraps to 0 in sixteen bits.
    auto enc = [](double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0))); };
    return {enc(lab[0] * 652.80), enc((lab[1] + 128) * 256), enc((lab[2] + 128) * 256)};
}

// Appends to a string it does not own, so the string must outlive it. Callers may also append to
// that string directly between calls, as the writer keeps no position of its own.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}
    void u8(uint8_t v) { m_out += static_cast<char>(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    }
    // Signed 16.16 fixed point: 1.0 is written as 0x00010000. Going through int32_t keeps negative
    // values in two's complement.
    void s15f16(double v) { u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }
    // Takes exactly four characters, so shorter signatures need their padding spaces, as in "Lab
    // ".
    void sig(const char* s) { m_out.append(s, 4); }
    void zeros(size_t n) { m_out.append(n, '\0'); }

private:
    std::string& m_out;
};

// lut16Type with identity input and output tables (two entries each) and the given grid.
std::string lut16(int inputs, int outputs, int grid, const std::vector<uint16_t>& clut) {
    std::string out;
    Writer w(out);
    w.sig("mft2");
    w.zeros(4);
    w.u8(static_cast<uint8_t>(inputs));
    w.u8(static_cast<uint8_t>(outputs));
    w.u8(static_cast<uint8_t>(grid));
    w.u8(0);
    for (int i = 0; i < 9; ++i)
        w.s15f16(i % 4 == 0 ? 1.0 : 0.0); // identity matrix
    w.u16(2);
    w.u16(2);
    // Two entries, 0 and 65535, interpolate to a straight line and leave the input unchanged.
    for (int i = 0; i < inputs; ++i) {
        w.u16(0);
        w.u16(65535);
    }
    // The size is not checked here: the caller must supply exactly grid^inputs * outputs values,
    // with the first input varying slowest.
    for (uint16_t v : clut)
        w.u16(v);
    for (int i = 0; i < outputs; ++i) {
        w.u16(0);
        w.u16(65535);
    }
    return out;
}

std::string cmykToLabTable() {
    std::vector<uint16_t> clut;
    const double step = 1.0 / (kCmykGrid - 1);
    // The first input varies slowest.
    for (int c = 0; c < kCmykGrid; ++c)
        for (int m = 0; m < kCmykGrid; ++m)
            for (int y = 0; y < kCmykGrid; ++y)
                for (int k = 0; k < kCmykGrid; ++k) {
                    // Black scales all three channels. Full cyan alone gives RGB (0, 1, 1), and
                    // full black gives (0, 0, 0) whatever the other inks are.
                    double white = 1 - k * step;
                    auto lab = srgbToLab({(1 - c * step) * white, (1 - m * step) * white,
                                          (1 - y * step) * white});
                    for (uint16_t v : encodeLab(lab))
                        clut.push_back(v);
                }
    return lut16(4, 3, kCmykGrid, clut);
}

std::string labToCmykTable() {
    std::vector<uint16_t> clut;
    for (int li = 0; li < kLabGrid; ++li)
        for (int ai = 0; ai < kLabGrid; ++ai)
            for (int bi = 0; bi < kLabGrid; ++bi) {
                // Nodes spread over the full sixteen-bit range, so this must undo encodeLab's
                // scaling. The top L node decodes to about 100.4, which the clamp in linearToSrgb
                // absorbs.
                auto node = [](int i) { return i * 65535.0 / (kLabGrid - 1); };
                auto rgb = labToSrgb(node(li) / 652.80, node(ai) / 256 - 128, node(bi) / 256 - 128);
                // The brightest channel sets black and the rest is scaled to it. RGB (0.2, 0.4,
                // 0.8) gives K 0.2, C 0.75, M 0.5 and Y 0. For pure black rest is 0, so the other
                // inks are set to 0 instead of dividing by it.
                double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
                double rest = 1 - k;
                for (double v : {rest > 0 ? (rest - rgb[0]) / rest : 0.0,
                                 rest > 0 ? (rest - rgb[1]) / rest : 0.0,
                                 rest > 0 ? (rest - rgb[2]) / rest : 0.0, k})
                    clut.push_back(unit16(v));
            }
    return lut16(3, 4, kLabGrid, clut);
}

std::string textDescription(const std::string& text) {
    std::string out;
    Writer w(out);
    w.sig("desc");
    w.zeros(4);
    // The count includes the closing zero byte.
    w.u32(static_cast<uint32_t>(text.size() + 1));
    out += text;
    w.u8(0);
    w.zeros(4 + 4 + 2 + 1 + 67); // no Unicode and no ScriptCode description
    return out;
}

std::string textTag(const std::string& text) {
    std::string out = "text";
    out.append(4, '\0');
    out += text;
    out += '\0';
    return out;
}

std::string whitePoint() {
    std::string out;
    Writer w(out);
    w.sig("XYZ ");
    w.zeros(4);
    for (double v : kWhite)
        w.s15f16(v);
    return out;
}

std::string build() {
    const std::pair<const char *, std::string> tags[] = {
        {"desc", textDescription("Nuvra CMYK (complement of sRGB)")},
        {"cprt", textTag("No copyright, use freely")},
        {"wtpt", whitePoint()},
        {"A2B0", cmykToLabTable()},
        {"B2A0", labToCmykTable()},
    };
    const size_t count = std::size(tags);
    // Offsets count from the start of the profile: 128 bytes of header, 4 for the tag count and 12
    // per tag, so five tags put the data at 192.
    size_t offset = 128 + 4 + 12 * count;
    std::string table, data;
    Writer t(table);
    t.u32(static_cast<uint32_t>(count));
    for (auto const &[sig, bytes] : tags) {
        t.sig(sig);
        t.u32(static_cast<uint32_t>(offset + data.size()));
        // The size is recorded before padding, so it covers only the tag's own bytes. The outer %
        // 4 below adds nothing when the data is already aligned.
        t.u32(static_cast<uint32_t>(bytes.size()));
        data += bytes;
        data.append((4 - data.size() % 4) % 4, '\0'); // tags start on four-byte boundaries
    }

    std::string out;
    Writer w(out);
    w.u32(static_cast<uint32_t>(offset + data.size()));
    w.sig("lcms");
    w.u32(0x02100000); // version 2.1
    w.sig("spac");
    w.sig("CMYK");
    w.sig("Lab ");
    // The date is a constant, not the clock, so the profile comes out the same on every run.
    for (uint16_t v : {2026, 1, 1, 0, 0, 0})
        w.u16(v);
    w.sig("acsp");
    w.zeros(4 + 4 + 4 + 4 + 8 + 4); // platform, flags, maker, model, attributes, intent
    for (double v : kWhite)
        w.s15f16(v);
    // These zeros bring the header to exactly 128 bytes; a field added or resized above would
    // shift every tag offset.
    w.zeros(4 + 16 + 28); // creator, ID (none in version 2), reserved
    return out + table + data;
}

} // namespace

// Built on the first call and kept until the program ends, so the view stays valid and later calls
// cost nothing.
std::string_view cmykProfile() {
    static const std::string profile = build();
    return profile;
}

} // namespace nuvra::fixer::colour
