// Optional subsetting of the font programs a conversion embeds: what the subsets keep (glyphs,
// widths, glyph indices), their tags, and that only programs embedded by the conversion change.

#include <regex>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/assets/assets.h"
#include "fixer/fixer.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/fonts/subset.h"
#include "fixer/pdf/document.h"
#include "support/freetype_widths.h"
#include "support/raw_pdf.h"

namespace {

using namespace nuvra::fixer;
using nuvra::testing::rawPdf;
using nuvra::testing::rawStream;

std::string catalogueFont(const std::string& name) {
    auto bytes = nuvra::assets::GetFont(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes ? std::string(*bytes) : std::string();
}

std::int64_t widthOf(const SimpleFontWidths& widths, unsigned char code) {
    return widths[code - kFirstChar];
}

// Helvetica shows "Hi" on the page and "q" in an annotation's appearance; Times-Roman shows "Z"
// in a form XObject whose text inherits nothing; Courier is listed but never shown; Arial with
// /Differences shows code 65 as eacute (the glyph of "A" stays too, for viewers that read the
// code through a base encoding); Cousine comes embedded with the input (an existing
// /FontFile2), which the subsetting never touches.
std::string sampleDocument(const std::string& embeddedProgram) {
    return rawPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [9 0 R]"
            " /Resources << /Font << /F1 5 0 R /F3 7 0 R /F4 11 0 R /F5 12 0 R >>"
            " /XObject << /Fm 8 0 R >> >> >>"},
        {4, rawStream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET q /Fm Do Q "
                          "BT /F4 12 Tf [(A)] TJ /F5 12 Tf (x) Tj ET")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
        {8, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                      " /Resources << /Font << /F2 6 0 R >> >>",
                      "BT /F2 10 Tf (Z) Tj ET")},
        {9, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 10 0 R >> >>"},
        {10, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]"
                       " /Resources << /Font << /F1 5 0 R >> >>",
                       "BT /F1 8 Tf (q) Tj ET")},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Arial"
             " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /eacute] >> >>"},
        {12, "<< /Type /Font /Subtype /TrueType /BaseFont /Cousine /FirstChar 32 /LastChar 32"
             " /Widths [600] /FontDescriptor 13 0 R >>"},
        {13, "<< /Type /FontDescriptor /FontName /Cousine /Flags 32 /FontBBox [0 0 1 1]"
             " /ItalicAngle 0 /Ascent 1 /Descent 0 /CapHeight 1 /StemV 80 /FontFile2 14 0 R >>"},
        {14, rawStream("/Length1 " + std::to_string(embeddedProgram.size()), embeddedProgram)},
    });
}

struct ConvertedFont {
    std::string baseFont, fontName, program;
    long long length1 = -1;
};

// Converts `pdf` and returns each font of the output by its original /BaseFont.
std::map<std::string, ConvertedFont> convertAndReadFonts(const std::string& pdf, bool subset) {
    auto doc = PdfDocument::parseMemory("subset test", pdf);
    EXPECT_TRUE(doc.has_value());
    ConversionOptions options;
    options.Level = rules::Level::B;
    options.SubsetFonts = subset;
    ConversionRun run;
    EXPECT_TRUE(runStages(*doc, options, run).has_value());
    auto written = doc->writeToMemory();
    EXPECT_TRUE(written.has_value());
    auto out = PdfDocument::parseMemory("subset output", *written);
    std::map<std::string, ConvertedFont> fonts;
    for (Object& object : out->allObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font")) continue;
        ConvertedFont font;
        font.baseFont = object.getKey("/BaseFont").getName().substr(1);
        Object descriptor = object.getKey("/FontDescriptor");
        font.fontName = descriptor.getKey("/FontName").getName().substr(1);
        Object file = descriptor.getKey("/FontFile2");
        font.program = *out->decodeStream(file);
        font.length1 = file.getDict().getKey("/Length1").getIntValue();
        std::string plain = font.baseFont.size() > 7 && font.baseFont[6] == '+'
                                ? font.baseFont.substr(7)
                                : font.baseFont;
        fonts[plain] = font;
    }
    return fonts;
}

TEST(FontSubset, KeepsExactlyTheShownGlyphsWithTheirWidthsAndTagsOnlyOurPrograms) {
    const std::string cousine = catalogueFont("Cousine");
    const std::string pdf = sampleDocument(cousine);
    auto whole = convertAndReadFonts(pdf, false);
    auto subset = convertAndReadFonts(pdf, true);
    ASSERT_EQ(subset.size(), 5u);

    struct Case {
        const char* font;
        std::string shown, notShown; // codes read as Windows-1252
    };
    const std::regex tagged("[A-Z]{6}\\+[A-Za-z-]+");
    for (const Case& c : {Case{"Helvetica", "Hiq", "AZ"}, Case{"Times-Roman", "Z", "Hiq"},
                          Case{"Courier", "", "AHiqZ"}, Case{"Arial", "\xe9", "HZ"}}) {
        SCOPED_TRACE(c.font);
        const ConvertedFont& small = subset[c.font];
        const ConvertedFont& full = whole[c.font];
        EXPECT_TRUE(std::regex_match(small.baseFont, tagged)) << small.baseFont;
        EXPECT_EQ(small.fontName, small.baseFont);
        EXPECT_EQ(full.baseFont, c.font);
        EXPECT_EQ(small.length1, static_cast<long long>(small.program.size()));
        EXPECT_LT(small.program.size() * 20, full.program.size());
        const SimpleFontWidths before = computeSimpleFontWidths(full.program);
        const SimpleFontWidths after = computeSimpleFontWidths(small.program);
        for (unsigned char code : c.shown) {
            EXPECT_GT(widthOf(after, code), 0) << code;
            EXPECT_EQ(widthOf(after, code), widthOf(before, code)) << code;
        }
        for (unsigned char code : c.notShown) EXPECT_EQ(widthOf(after, code), 0) << code;
    }
    // The program that came with the input stays as it was.
    EXPECT_EQ(subset["Cousine"].baseFont, "Cousine");
    EXPECT_EQ(subset["Cousine"].program, cousine);

    // The same document gives the same subsets and tags.
    auto again = convertAndReadFonts(pdf, true);
    for (const auto& [name, font] : subset) EXPECT_EQ(again[name].baseFont, font.baseFont);
}

TEST(FontSubset, GlyphIndicesStayInPlaceWhenAskedFor) {
    const std::string arimo = catalogueFont("Arial");
    auto original = readHmtxAdvances(arimo);
    ASSERT_TRUE(original.has_value());
    const std::uint32_t gid = 36; // a glyph picked by index, as a composite font's CID would
    for (bool retain : {false, true}) {
        SCOPED_TRACE(retain);
        GlyphSelection glyphs;
        glyphs.glyphIds = {gid};
        glyphs.retainGlyphIds = retain;
        auto subset = subsetFontProgram(arimo, glyphs);
        ASSERT_TRUE(subset.has_value()) << subset.error().message();
        auto metrics = readHmtxAdvances(*subset);
        ASSERT_TRUE(metrics.has_value());
        if (retain) {
            ASSERT_GT(metrics->numGlyphs, gid);
            const auto& advances = metrics->advances;
            const std::uint16_t advance = advances[std::min<std::size_t>(gid, advances.size() - 1)];
            EXPECT_EQ(advance, original->advances[gid]);
        } else {
            EXPECT_EQ(metrics->numGlyphs, 2); // .notdef and the glyph
        }
        EXPECT_LT(subset->size() * 10, arimo.size());
    }
}

TEST(FontSubset, TagsAreSixCapitalsAndFollowTheBytes) {
    const std::string a = subsetTag("one program"), b = subsetTag("another program");
    EXPECT_TRUE(std::regex_match(a, std::regex("[A-Z]{6}")));
    EXPECT_EQ(a, subsetTag("one program"));
    EXPECT_NE(a, b);
}

TEST(FontSubset, UnreadableProgramsAreRefused) {
    GlyphSelection glyphs;
    glyphs.unicodes = {'A'};
    EXPECT_FALSE(subsetFontProgram("not a font at all", glyphs).has_value());
}

} // namespace
