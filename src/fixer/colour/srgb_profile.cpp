#include "fixer/colour/srgb_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <qpdf/QPDFCryptoProvider.hh>

namespace nuvra::fixer {
namespace {

// Fixed samples of the curve: both ends and the first and last inner points that the
// profile publishes. The other points are fitted between them.
struct Anchor {
    size_t index;
    uint16_t value;
};
constexpr Anchor kCurveAnchors[] = {{0, 0},   {1, 124},    {2, 248},    {3, 412},
                                    {4, 629}, {39, 58487}, {40, 61945}, {41, 65535}};
constexpr size_t kFirstFitted = 5;
constexpr size_t kLastFitted = 38;

// The curve is read back by linear interpolation between its samples. Sampling the convex
// transfer function directly would put every interpolated value above it; instead the samples
// are the least-squares fit of the interpolated curve to the function over the 256 eight-bit
// inputs, which lowers inner points by a few units (up to about 12 near white).
std::array<uint16_t, kSrgbCurvePoints> buildCurve() {
    constexpr size_t n = kSrgbCurvePoints;
    const double step = 1.0 / static_cast<double>(n - 1);

    // Normal equations of the hat-function basis: a tridiagonal Gram matrix.
    std::array<double, n> diag{}, off{}, rhs{}; // off[i] couples node i and i+1
    for (int k = 0; k <= 255; ++k) {
        double x = k / 255.0;
        size_t seg = std::min(static_cast<size_t>(x / step), n - 2);
        double t = x / step - static_cast<double>(seg);
        double f = srgbToLinear(x);
        diag[seg] += (1 - t) * (1 - t);
        diag[seg + 1] += t * t;
        off[seg] += (1 - t) * t;
        rhs[seg] += (1 - t) * f;
        rhs[seg + 1] += t * f;
    }

    std::array<double, n> y{};
    for (auto a : kCurveAnchors)
        y[a.index] = a.value / 65535.0;

    // Solve for the free nodes with the anchors as boundary values (Thomas algorithm).
    const size_t m = kLastFitted - kFirstFitted + 1;
    std::array<double, n> d{}, c{}, r{};
    for (size_t j = 0; j < m; ++j) {
        size_t i = kFirstFitted + j;
        d[j] = diag[i];
        c[j] = off[i];
        r[j] = rhs[i];
    }
    r[0] -= off[kFirstFitted - 1] * y[kFirstFitted - 1];
    r[m - 1] -= off[kLastFitted] * y[kLastFitted + 1];
    for (size_t j = 1; j < m; ++j) {
        double w = c[j - 1] / d[j - 1];
        d[j] -= w * c[j - 1];
        r[j] -= w * r[j - 1];
    }
    y[kLastFitted] = r[m - 1] / d[m - 1];
    for (size_t j = m - 1; j-- > 0;)
        y[kFirstFitted + j] = (r[j] - c[j] * y[kFirstFitted + j + 1]) / d[j];

    std::array<uint16_t, n> curve{};
    for (size_t i = 0; i < n; ++i)
        curve[i] = static_cast<uint16_t>(std::lround(std::clamp(y[i], 0.0, 1.0) * 65535.0));
    for (auto a : kCurveAnchors)
        curve[a.index] = a.value;
    return curve;
}

class ProfileWriter {
public:
    explicit ProfileWriter(std::string& out) : m_out(out) {}
    void u8(size_t at, uint8_t v) { m_out[at] = static_cast<char>(v); }
    void u16(size_t at, uint16_t v) {
        u8(at, static_cast<uint8_t>(v >> 8));
        u8(at + 1, static_cast<uint8_t>(v));
    }
    void u32(size_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v >> 16));
        u16(at + 2, static_cast<uint16_t>(v));
    }
    void sig(size_t at, const char (&four)[5]) { std::memcpy(&m_out[at], four, 4); }
    void text(size_t at, std::string_view s) { std::memcpy(&m_out[at], s.data(), s.size()); }
    void s15f16(size_t at, double v) {
        u32(at, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))));
    }
    void xyzTag(size_t at, double x, double y, double z) {
        sig(at, "XYZ ");
        s15f16(at + 8, x);
        s15f16(at + 12, y);
        s15f16(at + 16, z);
    }

private:
    std::string& m_out;
};

std::string buildProfile() {
    std::string p(kSrgbProfileSize, '\0');
    ProfileWriter w(p);

    // Header.
    w.u32(0, kSrgbProfileSize);
    w.sig(4, "lcms");
    w.u32(8, 0x02100000); // version 2.1.0
    w.sig(12, "mntr");
    w.sig(16, "RGB ");
    w.sig(20, "XYZ ");
    const uint16_t created[] = {2018, 3, 20, 9, 14, 29};
    for (size_t i = 0; i < 6; ++i)
        w.u16(24 + 2 * i, created[i]);
    w.sig(36, "acsp");
    w.sig(40, "MSFT");
    // 44: flags 0.
    w.sig(48, "NUVR"); // device manufacturer
    w.sig(52, "sRGB"); // device model
    // 56: attributes 0; 64: rendering intent 0 (perceptual).
    w.s15f16(68, 0.9642); // PCS illuminant D50
    w.s15f16(72, 1.0);
    w.s15f16(76, 0.8249);
    w.sig(80, "NUVR"); // profile creator
    // 84: profile ID, filled in last; 100..127 reserved, zero.

    // Tag table.
    struct Tag {
        const char sig[5];
        uint32_t offset, size;
    };
    constexpr Tag tags[] = {{"desc", 240, 95}, {"cprt", 268, 12}, {"wtpt", 280, 20},
                            {"rXYZ", 300, 20}, {"gXYZ", 320, 20}, {"bXYZ", 340, 20},
                            {"rTRC", 360, 96}, {"gTRC", 360, 96}, {"bTRC", 360, 96}};
    w.u32(128, std::size(tags));
    for (size_t i = 0; i < std::size(tags); ++i) {
        size_t entry = 132 + 12 * i;
        w.sig(entry, tags[i].sig);
        w.u32(entry + 4, tags[i].offset);
        w.u32(entry + 8, tags[i].size);
    }

    // desc: ASCII "uRGB" with its zero (count 5); the empty Unicode part (language code and
    // count 0) and ScriptCode part (code 0, count 0) follow, and its 67 filler bytes are the
    // bytes of the next tags, which keeps the profile small.
    w.sig(240, "desc");
    w.u32(248, 5);
    w.sig(252, "uRGB");
    // cprt: a three-letter public-domain dedication.
    w.sig(268, "text");
    w.text(276, "CC0");                 // with its terminating zero
    w.xyzTag(280, 0.9505, 1.0, 1.0890); // media white point, D65
    // Colorants: the sRGB primaries adapted to D50.
    w.xyzTag(300, 0.4360, 0.2224, 0.0139);
    w.xyzTag(320, 0.3851, 0.7169, 0.0971);
    w.xyzTag(340, 0.1431, 0.0606, 0.7139);
    // One tone curve shared by the three channels.
    w.sig(360, "curv");
    const auto& curve = srgbCurve();
    w.u32(368, static_cast<uint32_t>(curve.size()));
    for (size_t i = 0; i < curve.size(); ++i)
        w.u16(372 + 2 * i, curve[i]);

    auto id = iccProfileId(p);
    std::memcpy(&p[84], id.data(), id.size());
    return p;
}

} // namespace

double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

const std::array<uint16_t, kSrgbCurvePoints>& srgbCurve() {
    static const auto curve = buildCurve();
    return curve;
}

std::string_view srgbProfile() {
    static const std::string profile = buildProfile();
    return profile;
}

std::array<uint8_t, 16> iccProfileId(std::string_view profile) {
    std::string copy(profile);
    auto zero = [&](size_t at, size_t count) {
        if (copy.size() >= at + count)
            std::memset(&copy[at], 0, count);
    };
    zero(44, 4);
    zero(64, 4);
    zero(84, 16);
    auto md5 = QPDFCryptoProvider::getImpl();
    md5->MD5_init();
    md5->MD5_update(reinterpret_cast<const unsigned char *>(copy.data()), copy.size());
    md5->MD5_finalize();
    std::array<uint8_t, 16> digest{};
    md5->MD5_digest(digest.data());
    return digest;
}

} // namespace nuvra::fixer
