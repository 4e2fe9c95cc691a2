// Font metrics and widths: scaling, descriptor, simple-font widths, the hmtx reader and the
// /W consistency test of embedded CIDFonts.
#include "fixer/fonts/programs/ttf_metrics.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/assets/assets.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "support/freetype_widths.h"
#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;

namespace {

void putU16(std::string& s, size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v >> 8 & 0xFF);
    s[at + 1] = static_cast<char>(v & 0xFF);
}
void putU32(std::string& s, size_t at, std::uint32_t v) {
    putU16(s, at, v >> 16);
    putU16(s, at + 2, v & 0xFFFF);
}
void appendU16(std::string& s, std::uint32_t v) {
    s.resize(s.size() + 2);
    putU16(s, s.size() - 2, v);
}
void appendU32(std::string& s, std::uint32_t v) {
    s.resize(s.size() + 4);
    putU32(s, s.size() - 4, v);
}

// A table of a hand-made sfnt file; `declaredLength` overrides the length in its record.
struct Table {
    std::string tag;
    std::string data;
    std::int64_t declaredLength = -1;
};

// Lays the tables out after the table directory, each 4-byte aligned.
std::string buildSfnt(const std::vector<Table>& tables) {
    std::string out;
    appendU32(out, 0x00010000);
    appendU16(out, static_cast<std::uint32_t>(tables.size()));
    appendU16(out, 0);
    appendU16(out, 0);
    appendU16(out, 0);
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& t : tables) {
        out += t.tag;
        appendU32(out, 0); // checksum, not checked
        appendU32(out, static_cast<std::uint32_t>(offset + body.size()));
        appendU32(out, static_cast<std::uint32_t>(t.declaredLength >= 0 ? t.declaredLength
                                                                        : t.data.size()));
        body += t.data;
        body.resize((body.size() + 3) / 4 * 4, '\0');
    }
    return out + body;
}

// A minimal TrueType font (empty outlines) that FreeType accepts.
struct TinyFont {
    std::uint32_t unitsPerEm = 2048;
    std::int32_t bbox[4] = {-1114, -621, 2666, 2007};
    std::int32_t ascender = 1854;
    std::int32_t descender = -434;
    std::vector<std::uint16_t> advances = {1000, 569, 1366}; // numberOfHMetrics entries
    std::uint32_t numGlyphs = 3;
    std::map<std::uint32_t, std::uint32_t> cmap = {{0x20, 1}, {0x20AC, 2}};

    std::string head() const {
        std::string t(54, '\0');
        putU32(t, 0, 0x00010000);
        putU32(t, 12, 0x5F0F3CF5);
        putU16(t, 18, unitsPerEm);
        for (int i = 0; i < 4; ++i) putU16(t, 36 + 2 * i, static_cast<std::uint16_t>(bbox[i]));
        return t;
    }
    std::string hhea() const {
        std::string t(36, '\0');
        putU32(t, 0, 0x00010000);
        putU16(t, 4, static_cast<std::uint16_t>(ascender));
        putU16(t, 6, static_cast<std::uint16_t>(descender));
        putU16(t, 34, static_cast<std::uint32_t>(advances.size()));
        return t;
    }
    std::string maxp() const {
        std::string t(32, '\0');
        putU32(t, 0, 0x00010000);
        putU16(t, 4, numGlyphs);
        return t;
    }
    std::string hmtx() const {
        std::string t;
        for (auto a : advances) {
            appendU16(t, a);
            appendU16(t, 0);
        }
        for (size_t g = advances.size(); g < numGlyphs; ++g) appendU16(t, 0);
        return t;
    }
    std::string cmapTable() const {
        std::string sub;
        appendU16(sub, 12);
        appendU16(sub, 0);
        appendU32(sub, static_cast<std::uint32_t>(16 + 12 * cmap.size()));
        appendU32(sub, 0);
        appendU32(sub, static_cast<std::uint32_t>(cmap.size()));
        for (auto [code, glyph] : cmap) {
            appendU32(sub, code);
            appendU32(sub, code);
            appendU32(sub, glyph);
        }
        std::string t;
        appendU16(t, 0);
        appendU16(t, 1);
        appendU16(t, 3);
        appendU16(t, 10);
        appendU32(t, 12);
        return t + sub;
    }
    std::vector<Table> tables() const {
        return {{"cmap", cmapTable()}, {"glyf", std::string(4, '\0')},
                {"head", head()},      {"hhea", hhea()},
                {"hmtx", hmtx()},      {"loca", std::string(2 * (numGlyphs + 1), '\0')},
                {"maxp", maxp()}};
    }
    std::string bytes() const { return buildSfnt(tables()); }
};

std::vector<std::int64_t> integers(QPDFObjectHandle array) {
    std::vector<std::int64_t> out;
    for (auto& item : array.getArrayAsVector()) out.push_back(item.getIntValue());
    return out;
}

struct Doc {
    PdfDocument doc;
    static Doc make() {
        auto pdf = nuvra::testing::newEmptyPdf();
        auto parsed = PdfDocument::parseMemory("test", nuvra::testing::writePdf(*pdf));
        return Doc{std::move(*parsed)};
    }
};

} // namespace

TEST(ScaleToThousand, RoundsHalvesAwayFromZero) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> at2048 = {
        {-1114, -544}, {-621, -303}, {2666, 1302}, {2007, 980},  {1854, 905},
        {-434, -212},  {0, 0},       {1024, 500},  {-1024, -500}};
    for (auto [units, expected] : at2048)
        EXPECT_EQ(scaleToThousand(units, 2048), expected) << units;
    // 1 unit of 2000 is exactly half a thousandth: away from zero on both sides.
    EXPECT_EQ(scaleToThousand(1, 2000), 1);
    EXPECT_EQ(scaleToThousand(-1, 2000), -1);
    EXPECT_EQ(scaleToThousand(3, 2000), 2);
}

TEST(ParseFontMetrics, ReadsHeadBoxAndHheaExtents) {
    // A font with Arimo Regular's 2048 units per em, head box and hhea extents.
    FontMetrics m = parseFontMetrics(TinyFont{}.bytes());
    EXPECT_EQ(m.FontBBox, (std::array<std::int64_t, 4>{-544, -303, 1302, 980}));
    EXPECT_EQ(m.Ascent, 905);
    EXPECT_EQ(m.Descent, -212);
    EXPECT_EQ(m.CapHeight, 700);
    EXPECT_EQ(m.ItalicAngle, 0);
    EXPECT_EQ(m.StemV, 80);
    EXPECT_EQ(m.Flags, 32);

    // The catalogue's Arimo Regular (this release's head box is wider: -1114 -797 5728 2136).
    auto arimo = assets::GetFont("Arimo");
    ASSERT_TRUE(arimo);
    FontMetrics a = parseFontMetrics(*arimo);
    EXPECT_EQ(a.FontBBox, (std::array<std::int64_t, 4>{-544, -389, 2797, 1043}));
    EXPECT_EQ(a.Ascent, 905);
    EXPECT_EQ(a.Descent, -212);
    EXPECT_EQ(a.CapHeight, 700);

    // Italic files keep ItalicAngle 0 and symbol fonts keep Flags 32.
    EXPECT_EQ(parseFontMetrics(*assets::GetFont("Arial,Italic")).ItalicAngle, 0);
    EXPECT_EQ(parseFontMetrics(*assets::GetFont("Symbol")).Flags, 32);
}

TEST(ParseFontMetrics, NotAFontGivesTheDefaults) {
    for (std::string bytes :
         {std::string(), std::string("not a font at all, just text"), std::string(100, '\0')}) {
        FontMetrics m = parseFontMetrics(bytes);
        EXPECT_EQ(m.Ascent, 800);
        EXPECT_EQ(m.Descent, -200);
        EXPECT_EQ(m.CapHeight, 700);
        EXPECT_EQ(m.FontBBox, (std::array<std::int64_t, 4>{-200, -200, 1200, 1200}));
        EXPECT_EQ(m.ItalicAngle, 0);
        EXPECT_EQ(m.StemV, 80);
        EXPECT_EQ(m.Flags, 32);
    }
}

TEST(CreateFontDescriptor, HoldsExactlyTheTenEntries) {
    Doc d = Doc::make();
    Object stream = d.doc.newPlainStream("font");
    FontMetrics m;
    m.Ascent = 905;
    m.Descent = -212;
    m.FontBBox = {-544, -303, 1302, 980};
    Object desc = createFontDescriptor(d.doc, "Arial,Bold", stream.getObjectID(), m);
    auto keys = desc.getKeys();
    EXPECT_EQ(keys,
              (std::set<std::string>{"/Type", "/FontName", "/Flags", "/FontBBox", "/ItalicAngle",
                                     "/Ascent", "/Descent", "/CapHeight", "/StemV", "/FontFile2"}));
    EXPECT_FALSE(desc.isIndirect());
    EXPECT_EQ(desc.getKey("/Type").getName(), "/FontDescriptor");
    EXPECT_EQ(desc.getKey("/FontName").getName(), "/Arial,Bold");
    EXPECT_EQ(desc.getKey("/Flags").getIntValue(), 32);
    EXPECT_EQ(integers(desc.getKey("/FontBBox")),
              (std::vector<std::int64_t>{-544, -303, 1302, 980}));
    EXPECT_EQ(desc.getKey("/ItalicAngle").getIntValue(), 0);
    EXPECT_EQ(desc.getKey("/Ascent").getIntValue(), 905);
    EXPECT_EQ(desc.getKey("/Descent").getIntValue(), -212);
    EXPECT_EQ(desc.getKey("/CapHeight").getIntValue(), 700);
    EXPECT_EQ(desc.getKey("/StemV").getIntValue(), 80);
    Object file = desc.getKey("/FontFile2");
    EXPECT_TRUE(file.isIndirect());
    EXPECT_EQ(file.getObjGen(), QPDFObjGen(stream.getObjectID(), 0));
}

TEST(SimpleFontWidths, MapsWindows1252AndRoundsToSixtyFourthsThenTruncates) {
    TinyFont font;
    // 0x41 'A' -> glyph 2 (1366 units: 667 after 1/64 rounding, where plain truncation gives
    // 666); U+0081 has no glyph; U+0192 (code 131) maps beyond numberOfHMetrics; U+2022 (code
    // 149) maps to a glyph index past the number of glyphs.
    font.numGlyphs = 5;
    font.cmap = {{0x20, 1}, {0x41, 2}, {0x20AC, 2}, {0x80, 0}, {0x192, 4}, {0x2022, 9}};
    SimpleFontWidths w = computeSimpleFontWidths(font.bytes());
    auto at = [&](int code) { return w[static_cast<size_t>(code - 32)]; };
    EXPECT_EQ(at(32), 277); // 569 units: 17781/64 after rounding, truncated
    EXPECT_EQ(at(0x41), 667);
    EXPECT_EQ(at(128), 667); // measured with the glyph of U+20AC, not U+0080
    EXPECT_EQ(at(129), 0);
    EXPECT_EQ(at(131), 667); // beyond numberOfHMetrics: the last advance
    EXPECT_EQ(at(149), 0);
    EXPECT_EQ(at(0x42), 0);

    SimpleFontWidths fallback = computeSimpleFontWidths("garbage");
    EXPECT_TRUE(std::all_of(fallback.begin(), fallback.end(), [](auto v) { return v == 600; }));
}

TEST(FontGlyphs, ReadsTheMapAndAdvancesOfTheFile) {
    TinyFont font;
    font.numGlyphs = 5; // two glyphs past numberOfHMetrics
    font.cmap = {{0x41, 2}, {0x192, 4}, {0x1F600, 3}, {0x2022, 9}};
    const std::string bytes = font.bytes();
    const fonts::FontGlyphs glyphs(bytes);
    EXPECT_EQ(glyphs.glyphFor(0x41), 2u);
    EXPECT_EQ(glyphs.glyphFor(0x1F600), 3u); // beyond the BMP
    EXPECT_EQ(glyphs.glyphFor(0x42), 0u);
    EXPECT_EQ(glyphs.glyphFor(0x2022), 0u); // maps past the number of glyphs
    EXPECT_EQ(glyphs.widthOf(2), 667);      // 1366 units: 1/64 rounding, then truncation
    EXPECT_EQ(glyphs.widthOf(4), 667);      // past numberOfHMetrics: the last advance
    EXPECT_EQ(glyphs.widthOf(5), 0);

    for (std::string_view broken : {std::string_view("garbage"), std::string_view(bytes).substr(0, 40),
                                    std::string_view()}) {
        const fonts::FontGlyphs none(broken);
        EXPECT_EQ(none.glyphFor(0x41), 0u);
        EXPECT_EQ(none.widthOf(2), 0);
    }
}

TEST(SimpleFontWidths, CatalogueArimoWidths) {
    SimpleFontWidths w = computeSimpleFontWidths(*assets::GetFont("Arial"));
    auto at = [&](int code) { return w[static_cast<size_t>(code - 32)]; };
    EXPECT_EQ(at(32), 277);   // space, 569 units
    EXPECT_EQ(at('A'), 667);  // 1366 units
    EXPECT_EQ(at(128), 556);  // euro sign
    EXPECT_EQ(at(150), 556);  // en dash
    EXPECT_EQ(at(151), 1000); // em dash
    EXPECT_EQ(at(129), 0);    // U+0081, a control character without a glyph
}

TEST(SetFontWidthsFromTTF, ReplacesEntriesWithANewArrayEveryCall) {
    Doc d = Doc::make();
    Object font = d.doc.addObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /FirstChar 0 /LastChar 3 /Widths [1 2 3 4] >>"));
    std::string bytes = TinyFont{}.bytes();
    setFontWidthsFromTTF(d.doc, font, bytes);
    Object first = font.getKey("/Widths");
    ASSERT_TRUE(first.isIndirect());
    EXPECT_EQ(font.getKey("/FirstChar").getIntValue(), 32);
    EXPECT_EQ(font.getKey("/LastChar").getIntValue(), 255);
    auto widths = integers(first);
    ASSERT_EQ(widths.size(), 224u);
    EXPECT_EQ(widths[0], 277);
    EXPECT_EQ(widths[128 - 32], 667);

    setFontWidthsFromTTF(d.doc, font, "not a font");
    Object second = font.getKey("/Widths");
    EXPECT_NE(second.getObjectID(), first.getObjectID());
    EXPECT_EQ(integers(second), std::vector<std::int64_t>(224, 600));
}

TEST(ReadHmtxAdvances, ReadsAdvancesAndUnitsPerEm) {
    auto r = readHmtxAdvances(TinyFont{}.bytes());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->advances, (std::vector<std::uint16_t>{1000, 569, 1366}));
    EXPECT_EQ(r->unitsPerEm, 2048);

    auto arimo = readHmtxAdvances(*assets::GetFont("Arimo"));
    ASSERT_TRUE(arimo);
    EXPECT_EQ(arimo->unitsPerEm, 2048);
    EXPECT_EQ(arimo->advances.size(), 3298u);
}

TEST(ReadHmtxAdvances, BoundsAndTableRules) {
    TinyFont font;
    auto withTables = [&](auto edit) {
        auto tables = font.tables();
        edit(tables);
        return buildSfnt(tables);
    };
    auto erase = [](std::vector<Table>& t, const std::string& tag) {
        std::erase_if(t, [&](const Table& x) { return x.tag == tag; });
    };
    auto error = [](const std::string& bytes) {
        auto r = readHmtxAdvances(bytes);
        return r ? std::string("ok") : r.error().message();
    };
    std::string full = font.bytes();

    EXPECT_EQ(error(std::string(11, '\0')), "too short");
    EXPECT_EQ(error(full.substr(0, 12 + 16 * 7 - 1)), "too short for table directory");
    EXPECT_EQ(error(withTables([&](auto& t) { erase(t, "hhea"); })), "hhea missing or too short");
    EXPECT_EQ(error(withTables([&](auto& t) {
                  for (auto& x : t)
                      if (x.tag == "hhea") x.declaredLength = 35;
              })),
              "hhea missing or too short");
    EXPECT_EQ(error(withTables([&](auto& t) { erase(t, "hmtx"); })), "hmtx missing");
    EXPECT_EQ(error(withTables([&](auto& t) {
                  for (auto& x : t)
                      if (x.tag == "hmtx") x.declaredLength = 0;
              })),
              "hmtx missing");
    // The data ends inside the advances that hhea announces.
    {
        TinyFont big;
        big.advances.assign(200, 500);
        big.numGlyphs = 200;
        std::string bytes = big.bytes();
        EXPECT_EQ(error(bytes.substr(0, bytes.size() - 200 * 4 + 4)), "hmtx missing");
    }
    // The hhea table itself cut off by the end of the data.
    {
        auto tables = font.tables();
        std::rotate(
            tables.begin(),
            std::find_if(tables.begin(), tables.end(), [](auto& x) { return x.tag == "hhea"; }),
            tables.end());
        std::rotate(tables.begin(), tables.begin() + 1, tables.end()); // hhea last
        std::string bytes = buildSfnt(tables);
        size_t hheaAt = bytes.size() - 36;
        EXPECT_EQ(error(bytes.substr(0, hheaAt + 35)), "hhea missing or too short");
    }

    // Without head, or with a head cut off before unitsPerEm, unitsPerEm is 1000.
    auto noHead = readHmtxAdvances(withTables([&](auto& t) { erase(t, "head"); }));
    ASSERT_TRUE(noHead);
    EXPECT_EQ(noHead->unitsPerEm, 1000);
    {
        auto tables = font.tables();
        erase(tables, "head");
        Table head{"head", font.head().substr(0, 19)};
        tables.push_back(head); // last table: the data ends one byte into unitsPerEm
        std::string bytes = buildSfnt(tables);
        bytes.resize(bytes.size() - ((19 + 3) / 4 * 4 - 19));
        auto r = readHmtxAdvances(bytes);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->unitsPerEm, 1000);
    }
    // unitsPerEm 0 becomes 1000; numberOfHMetrics 0 gives no advances.
    {
        TinyFont zero;
        zero.unitsPerEm = 0;
        zero.advances.clear();
        auto r = readHmtxAdvances(zero.bytes());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->unitsPerEm, 1000);
        EXPECT_TRUE(r->advances.empty());
    }
    // A tag that occurs twice: the later hhea record wins.
    {
        TinyFont other;
        other.advances = {7};
        auto tables = font.tables();
        tables.push_back({"hhea", other.hhea()});
        auto r = readHmtxAdvances(buildSfnt(tables));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->advances, std::vector<std::uint16_t>{1000});
    }
}

// Every prefix of a font, and fonts whose table records point past the end, are answered with
// a result or one of the four errors; the exact-size heap copy lets the sanitizer build catch
// any read outside the data.
TEST(ReadHmtxAdvances, NeverReadsOutsideTheData) {
    const std::set<std::string> errors = {"too short", "too short for table directory",
                                          "hhea missing or too short", "hmtx missing"};
    auto check = [&](const std::string& bytes) {
        auto exact = std::make_unique<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        auto r = readHmtxAdvances(std::string_view(exact.get(), bytes.size()));
        if (!r) {
            EXPECT_TRUE(errors.contains(r.error().message())) << r.error().message();
        }
    };
    std::string font = TinyFont{}.bytes();
    for (size_t n = 0; n <= font.size(); ++n) check(font.substr(0, n));
    for (size_t record = 0; record < 7; ++record) {
        for (std::uint32_t offset : {0xFFFFFFF0u, static_cast<std::uint32_t>(font.size()) - 1}) {
            std::string bad = font;
            putU32(bad, 12 + 16 * record + 8, offset);
            check(bad);
        }
    }
}

namespace {

// A CIDFontType2 dictionary whose descriptor embeds `program` (Flate-encoded), with `w` as /W.
struct CidFixture {
    Doc d = Doc::make();
    Object font;
    Object fontFile;
    CidFixture(const std::string& program, const std::string& w) {
        fontFile = *d.doc.newFlateStream(program);
        font = d.doc.addObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Tiny /DW 1000 >>"));
        if (!w.empty()) font.replaceKey("/W", QPDFObjectHandle::parse(w));
    }
    void rebuild() { rebuildCIDWidths(d.doc, font, fontFile); }
    std::string w() { return font.getKey("/W").unparse(); }
};

} // namespace

TEST(RebuildCIDWidths, KeepsAConsistentFirstGroupAndRebuildsOtherwise) {
    // TinyFont advances 1000, 569, 1366 at 2048/em: truncated widths 488, 277, 666.
    const std::string rebuilt = "[ 0 [ 488 ] 1 [ 277 ] 2 [ 666 ] ]";
    struct Case {
        std::string w;
        std::string expected; // empty: unchanged
    };
    const std::vector<Case> cases = {
        {"[0 [489] 1 [5 5 5]]", ""}, // within 1, later groups ignored
        {"[0 [487]]", ""},           // within 1 below
        {"[2 [666 1 1]]", ""},       // first group may start anywhere below the glyph count
        {"[0 [490]]", rebuilt},      // off by 2
        {"[0 [486]]", rebuilt},
        {"[3 [100]]", rebuilt}, // first CID not below the number of advances
        {"[-1 [100]]", rebuilt},
        {"[0 1 500]", rebuilt}, // range form: second element not an array
        {"[0 []]", rebuilt},
        {"[0]", rebuilt},
        {"[]", rebuilt},
        {"", rebuilt}, // no /W at all
        {"/Name", rebuilt},
    };
    for (const auto& c : cases) {
        CidFixture f(TinyFont{}.bytes(), c.w);
        std::string before = f.w();
        f.rebuild();
        EXPECT_EQ(f.w(), c.expected.empty() ? before : c.expected) << c.w;
        EXPECT_EQ(f.font.getKey("/DW").getIntValue(), 1000);
    }
}

TEST(RebuildCIDWidths, IndirectWIsRebuiltAndCatalogueProgramTruncates) {
    CidFixture f(TinyFont{}.bytes(), "");
    f.font.replaceKey("/W", f.d.doc.addObject(QPDFObjectHandle::parse("[0 [488]]")));
    f.rebuild();
    EXPECT_FALSE(f.font.getKey("/W").isIndirect());
    EXPECT_EQ(f.w(), "[ 0 [ 488 ] 1 [ 277 ] 2 [ 666 ] ]");

    // Arimo: one group per long metric; 'A' (1366 units) truncates to 666 here, 667 in /Widths.
    std::string arimo(*assets::GetFont("Arimo"));
    CidFixture a(arimo, "[0 [1]]");
    a.rebuild();
    Object w = a.font.getKey("/W");
    auto advances = readHmtxAdvances(arimo);
    ASSERT_TRUE(advances);
    ASSERT_EQ(advances->advances.size(), 3298u);
    const int tail = advances->numGlyphs > 3298 ? 3 : 0; // range entry for the remaining glyphs
    ASSERT_EQ(w.getArrayNItems(), 2 * 3298 + tail);
    auto glyphA = std::find(advances->advances.begin(), advances->advances.end(), 1366);
    ASSERT_NE(glyphA, advances->advances.end());
    int index = static_cast<int>(glyphA - advances->advances.begin());
    EXPECT_EQ(w.getArrayItem(2 * index).getIntValue(), index);
    EXPECT_EQ(w.getArrayItem(2 * index + 1).getArrayItem(0).getIntValue(), 666);
}

// A monospaced program keeps one long metric for all its glyphs: the rest take its advance
// through a range entry instead of falling back on /DW.
TEST(RebuildCIDWidths, GlyphsPastTheLongMetricsTakeTheLastAdvance) {
    TinyFont mono;
    mono.advances = {1229};
    mono.numGlyphs = 5;
    CidFixture f(mono.bytes(), "[0 [1]]");
    f.rebuild();
    EXPECT_EQ(f.w(), "[ 0 [ 600 ] 1 4 600 ]");
}

TEST(RebuildCIDWidths, ProblemsLeaveWUntouched) {
    const std::string w = "[0 [1]]";
    TinyFont noMetrics;
    noMetrics.advances.clear();
    std::vector<std::pair<std::string, std::string>> programs = {
        {"numberOfHMetrics 0", noMetrics.bytes()},
        {"too short", std::string(11, 'x')},
        {"no tables", std::string(40, '\0')},
    };
    for (const auto& [what, program] : programs) {
        CidFixture f(program, w);
        f.rebuild();
        EXPECT_EQ(f.w(), "[ 0 [ 1 ] ]") << what;
    }

    CidFixture f(TinyFont{}.bytes(), w);
    // Not a stream, a missing object, a stream that does not decode.
    rebuildCIDWidths(f.d.doc, f.font, QPDFObjectHandle::newInteger(3));
    rebuildCIDWidths(f.d.doc, f.font, f.d.doc.qpdf().getObject(9999, 0));
    Object broken = f.d.doc.newPlainStream("this is not zlib data");
    broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    rebuildCIDWidths(f.d.doc, f.font, broken);
    EXPECT_EQ(f.w(), "[ 0 [ 1 ] ]");
}
