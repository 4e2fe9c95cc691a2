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

std::string page(int content, const std::string& resources) {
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
    ContentFactsCache facts;
    auto installed = colour::installDefaultCmyk(*doc, facts);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->dictionaries, 3);
    EXPECT_EQ(installed->alternates, 0);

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
    auto again = colour::installDefaultCmyk(*doc, facts);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->dictionaries, 0);
}

// What else draws: Type 3 glyphs, annotation appearances (in every state, with or without
// Subtype or resources), forms without resources (which draw with their user's), and pages
// without any. Separation and DeviceN alternates take the profile itself.
TEST(DefaultCmyk, CoversEverythingThatDraws) {
    const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix "
                              "[1 0 0 1 0 0] /CharProcs << /a 40 0 R >> ";
    auto doc = PdfDocument::parseMemory(
        "cmyk",
        rawPdf({
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 6 0 R ] /Count 4 >>"},
            {3, page(20, "<< /Font << /A 30 0 R /B 31 0 R >> >>")},
            {4, page(20, "<< /XObject << /Fm 50 0 R /Fn 51 0 R >> >>")},
            {5, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 21 0 R "
                "/Annots [ 60 0 R ] >>"},
            {6, page(20, "<< /ColorSpace << /CS0 [ /Separation /S /DeviceCMYK 70 0 R ] /CS1 "
                         "[ /DeviceN [ /S ] /DeviceCMYK 70 0 R << /Process << /ColorSpace "
                         "/DeviceCMYK /Components [ /Cyan ] >> >> ] >> >>")},
            {20, rawStream("", "q Q")},
            {21, rawStream("", "0 0 0 1 K")},
            // Glyphs: one in a CMYK image of the font's resources, one naming the page's.
            {30, type3 + "/Resources << /XObject << /Im 41 0 R >> >> >>"},
            {31, type3 + ">>"},
            {40, rawStream("", "/Im Do 0 0 0 1 k")},
            {41, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                           " /ColorSpace /DeviceCMYK",
                           "\x01\x02\x03\x04")},
            // A form without resources, and one without Subtype.
            {50, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ]", "1 0 0 0 k")},
            {51, rawStream("/BBox [ 0 0 1 1 ] /Resources << >>", "/DeviceCMYK cs")},
            {60, "<< /Type /Annot /Subtype /Square /Rect [ 0 0 1 1 ] /AP << /N << /On 61 0 R "
                 "/Off 62 0 R >> /D 63 0 R >> >>"},
            {61, rawStream("/BBox [ 0 0 1 1 ] /Resources << /Pattern << /P << /PatternType 2 "
                           "/Shading << /ShadingType 2 /ColorSpace /DeviceCMYK >> >> >> >>",
                           "/Pattern cs /P scn")},
            {62, rawStream("/BBox [ 0 0 1 1 ]", "1 0 0 rg")},
            {63, rawStream("/BBox [ 0 0 1 1 ]", "0 0 0 1 k")},
            {70, "<< /FunctionType 2 /Domain [ 0 1 ] /C0 [ 0 0 0 0 ] /C1 [ 0 0 1 0 ] /N 1 >>"},
        }));
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    ContentFactsCache facts;
    auto coverage = colour::installDefaultCmyk(*doc, facts);
    ASSERT_TRUE(coverage.has_value()) << coverage.error().message();

    auto resourcesOf = [&](int number) {
        Object object = doc->objectByNumber(number);
        return (object.isStream() ? object.getDict() : object).getKey("/Resources");
    };
    auto covered = [&](int number) {
        Object space = resourcesOf(number).getKey("/ColorSpace").getKey("/DefaultCMYK");
        return space.isArray() && space.getArrayItem(0).isNameAndEquals("/ICCBased");
    };
    EXPECT_TRUE(covered(30));  // the image of its glyph
    EXPECT_TRUE(covered(3));   // the page lends its resources to font 31's glyph
    EXPECT_FALSE(resourcesOf(31).isDictionary());
    EXPECT_TRUE(covered(4));   // form 50 draws with the page's resources
    EXPECT_FALSE(resourcesOf(50).isDictionary());
    EXPECT_TRUE(covered(51));  // a form without Subtype
    EXPECT_TRUE(covered(5));   // a page without any resources
    EXPECT_TRUE(covered(61));  // an appearance state with a CMYK shading pattern
    EXPECT_FALSE(covered(62)); // the other state draws in RGB
    EXPECT_TRUE(covered(63));  // the down appearance, given resources
    EXPECT_FALSE(covered(6));  // its spaces now name the profile, not DeviceCMYK
    EXPECT_EQ(coverage->dictionaries, 7);

    Object spaces = resourcesOf(6).getKey("/ColorSpace");
    Object separation = spaces.getKey("/CS0").getArrayItem(2);
    Object deviceN = spaces.getKey("/CS1");
    EXPECT_EQ(coverage->alternates, 3);
    ASSERT_TRUE(separation.isArray());
    EXPECT_EQ(separation.getArrayItem(0).unparse(), "/ICCBased");
    // One shared alternate, so that Separations of the same name keep identical alternates.
    EXPECT_EQ(deviceN.getArrayItem(2).getObjGen(), separation.getObjGen());
    EXPECT_EQ(deviceN.getArrayItem(4).getKey("/Process").getKey("/ColorSpace").getObjGen(),
              separation.getObjGen());
    // The same profile stream as DefaultCMYK.
    EXPECT_EQ(separation.getArrayItem(1).getObjGen(),
              resourcesOf(30).getKey("/ColorSpace").getKey("/DefaultCMYK").getArrayItem(1).getObjGen());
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
