// DeviceCMYK under the sRGB output intent: which resource dictionaries receive DefaultCMYK, and
// what the built-in CMYK profile holds.
#include "fixer/colour/default_cmyk.h"

#include <gtest/gtest.h>

#include "fixer/colour/cmyk_profile.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

uint32_t be32(std::string_view s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}
uint16_t be16(std::string_view s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                 static_cast<unsigned char>(s[at + 1]));
}

std::string page(int content, const std::string &resources) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents " +
           std::to_string(content) + " 0 R /Resources " + resources + " >>";
}

} // namespace

TEST(DefaultCmyk, InstalledWhereDeviceCmykIsUsed) {
    const std::string cmykImage =
        rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                  " /ColorSpace /DeviceCMYK",
                  "\x01\x02\x03\x04");
    auto doc = PdfDocument::parseMemory(
        "cmyk",
        rawPdf({
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R ] /Count 5 >>"},
            {3, page(20, "30 0 R")},                          // k operator, shared resources
            {4, page(21, "30 0 R")},                          // same resources: installed once
            {5, page(22, "<< >>")},                           // RGB only: untouched
            {6, page(22, "<< /XObject << /Im 40 0 R >> >>")}, // CMYK image
            {7, page(23, "<< /XObject << /Fm 41 0 R >> >>")}, // form with a CMYK shading
            {20, rawStream("", "0 0 0 1 k 0 0 5 5 re f")},
            {21, rawStream("", "q Q")},
            {22, rawStream("", "1 0 0 rg /Fm0 Do (k) Tj")},
            {23, rawStream("", "/Fm Do")},
            {30, "<< /ColorSpace << /CS0 [ /ICCBased 31 0 R ] >> >>"},
            {31, rawStream("/N 3", "rgb")},
            {40, cmykImage},
            {41, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources << /Shading"
                           " << /Sh << /ShadingType 2 /ColorSpace /DeviceCMYK >> >> >>",
                           "/Sh sh")},
        }));
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    auto installed = colour::installDefaultCmyk(*doc);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(*installed, 3);

    auto defaultOf = [&](Object resources) {
        return resources.getKey("/ColorSpace").getKey("/DefaultCMYK");
    };
    Object shared = defaultOf(doc->objectByNumber(30));
    ASSERT_TRUE(shared.isArray());
    EXPECT_EQ(shared.getArrayItem(0).unparse(), "/ICCBased");
    EXPECT_EQ(doc->objectByNumber(30).getKey("/ColorSpace").getKey("/CS0").unparse(),
              "[ /ICCBased 31 0 R ]"); // what was there stays
    EXPECT_TRUE(defaultOf(doc->objectByNumber(5).getKey("/Resources")).isNull());
    Object forImage = defaultOf(doc->objectByNumber(6).getKey("/Resources"));
    Object forForm = defaultOf(doc->objectByNumber(41).getDict().getKey("/Resources"));
    EXPECT_TRUE(defaultOf(doc->objectByNumber(7).getKey("/Resources")).isNull());
    ASSERT_TRUE(forImage.isArray());
    ASSERT_TRUE(forForm.isArray());
    // One profile stream serves every dictionary.
    Object profile = shared.getArrayItem(1);
    ASSERT_TRUE(profile.isStream());
    EXPECT_EQ(forImage.getArrayItem(1).getObjGen(), profile.getObjGen());
    EXPECT_EQ(forForm.getArrayItem(1).getObjGen(), profile.getObjGen());
    EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 4);
    auto data = doc->decodeStream(profile);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data, std::string(colour::cmykProfile()));

    // A second run keeps the DefaultCMYK already there.
    auto again = colour::installDefaultCmyk(*doc);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0);
}

// The profile's structure as ICC.1 version 2 lays it out, and its transform at the corners: no
// ink is white, full black is black.
TEST(DefaultCmyk, ProfileIsAVersion2CmykToLabProfile) {
    std::string_view p = colour::cmykProfile();
    ASSERT_GE(p.size(), 132u);
    EXPECT_EQ(be32(p, 0), p.size());
    EXPECT_EQ(be32(p, 8), 0x02100000u);
    EXPECT_EQ(p.substr(12, 4), "spac");
    EXPECT_EQ(p.substr(16, 4), "CMYK");
    EXPECT_EQ(p.substr(20, 4), "Lab ");
    EXPECT_EQ(p.substr(36, 4), "acsp");
    uint32_t tags = be32(p, 128);
    std::map<std::string, std::pair<uint32_t, uint32_t>> table;
    for (uint32_t i = 0; i < tags; ++i) {
        size_t at = 132 + 12 * i;
        uint32_t offset = be32(p, at + 4), size = be32(p, at + 8);
        EXPECT_EQ(offset % 4, 0u);
        EXPECT_LE(offset + size, p.size());
        table[std::string(p.substr(at, 4))] = {offset, size};
    }
    for (const char *required : {"desc", "cprt", "wtpt", "A2B0", "B2A0"})
        EXPECT_TRUE(table.count(required)) << required;

    auto [a2b, a2bSize] = table["A2B0"];
    EXPECT_EQ(p.substr(a2b, 4), "mft2");
    int inputs = static_cast<unsigned char>(p[a2b + 8]);
    int outputs = static_cast<unsigned char>(p[a2b + 9]);
    int grid = static_cast<unsigned char>(p[a2b + 10]);
    EXPECT_EQ(inputs, 4);
    EXPECT_EQ(outputs, 3);
    size_t clut = a2b + 52 + 4 * inputs; // header, matrix, table sizes, two-entry input tables
    size_t nodes = static_cast<size_t>(grid * grid * grid * grid);
    EXPECT_EQ(a2bSize, clut - a2b + nodes * 6 + 4 * outputs);
    // First node: no ink, Lab 100/0/0 (0xFF00, 0x8000, 0x8000). Last node: all inks, L near 0.
    EXPECT_NEAR(be16(p, clut), 0xFF00, 2);
    EXPECT_NEAR(be16(p, clut + 2), 0x8000, 64);
    EXPECT_NEAR(be16(p, clut + 4), 0x8000, 64);
    EXPECT_LT(be16(p, clut + (nodes - 1) * 6), 700); // L below about 1
    // Black ink alone (the fastest-varying input at its end) is also black.
    EXPECT_LT(be16(p, clut + static_cast<size_t>(grid - 1) * 6), 700);
}
