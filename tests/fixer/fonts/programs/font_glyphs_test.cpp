// The cmap, hmtx, head and hhea readers of the font stage, checked against FreeType's reading of
// the same files: every catalogue font, every character FreeType maps and every BMP code, every
// glyph's advance, the descriptor metrics.
#include "fixer/fonts/programs/font_glyphs.h"

#include <array>
#include <memory>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include "fixer/assets/assets.h"
#include "fixer/fonts/programs/ttf_metrics.h"

using namespace nuvra;
using namespace nuvra::fixer;

namespace {

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

} // namespace

TEST(FontGlyphs, AgreesWithFreeTypeOnEveryCatalogueFont) {
    FT_Library rawLibrary = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&rawLibrary), 0);
    std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter> library(rawLibrary);
    for (std::size_t i = 0; i < assets::kFontSetSize; ++i) {
        const assets::CatalogueFont& font = assets::fontSet()[i];
        SCOPED_TRACE(std::string(font.fileName));
        FT_Face rawFace = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(rawLibrary,
                                     reinterpret_cast<const FT_Byte*>(font.bytes.data()),
                                     static_cast<FT_Long>(font.bytes.size()), 0, &rawFace),
                  0);
        std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter> face(rawFace);
        ASSERT_NE(face->charmap, nullptr);
        const fonts::FontGlyphs glyphs(font.bytes);

        // Every character of FreeType's map, supplementary planes included.
        std::size_t mapped = 0, mismatched = 0;
        FT_UInt glyph = 0;
        for (FT_ULong code = FT_Get_First_Char(rawFace, &glyph); glyph != 0;
             code = FT_Get_Next_Char(rawFace, code, &glyph)) {
            ++mapped;
            mismatched += glyphs.glyphFor(static_cast<char32_t>(code)) != glyph;
        }
        EXPECT_GT(mapped, 150u);
        // Every BMP code, so that neither maps a character the other lacks.
        for (char32_t code = 0; code <= 0xFFFF; ++code)
            mismatched += glyphs.glyphFor(code) != FT_Get_Char_Index(rawFace, code);
        EXPECT_EQ(mismatched, 0u);

        std::size_t widthsMismatched = 0;
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            FT_Fixed advance = 0;
            ASSERT_EQ(FT_Get_Advance(rawFace, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &advance),
                      0);
            widthsMismatched += glyphs.widthOf(static_cast<std::uint32_t>(g)) !=
                                advanceToThousand(advance, face->units_per_EM);
        }
        EXPECT_EQ(widthsMismatched, 0u);
        EXPECT_EQ(glyphs.widthOf(static_cast<std::uint32_t>(face->num_glyphs)), 0);

        auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(rawFace, FT_SFNT_HEAD));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(rawFace, FT_SFNT_HHEA));
        ASSERT_TRUE(head && hhea);
        const FontMetrics metrics = parseFontMetrics(font.bytes);
        const std::int64_t unitsPerEm = head->Units_Per_EM;
        EXPECT_EQ(metrics.FontBBox,
                  (std::array<std::int64_t, 4>{scaleToThousand(head->xMin, unitsPerEm),
                                               scaleToThousand(head->yMin, unitsPerEm),
                                               scaleToThousand(head->xMax, unitsPerEm),
                                               scaleToThousand(head->yMax, unitsPerEm)}));
        EXPECT_EQ(metrics.Ascent, scaleToThousand(hhea->Ascender, unitsPerEm));
        EXPECT_EQ(metrics.Descent, scaleToThousand(hhea->Descender, unitsPerEm));
    }
}

TEST(FontGlyphs, NeverReadsOutsideACorruptedMap) {
    // Arimo up to the end of its cmap table (the tables the reader needs come before it), with each
    // byte of the cmap set to 0x00 and to 0xFF in turn, in an allocation of exactly that size, so
    // that a read past the map is a read past the data: every look-up stays inside and gives no
    // glyph past the font's glyphs.
    const std::string_view arimo = assets::FontFile("arimo.ttf")->bytes;
    const std::string_view cmap = sfntTable(arimo, "cmap");
    ASSERT_GT(cmap.size(), 64u);
    const std::size_t cmapAt = static_cast<std::size_t>(cmap.data() - arimo.data());
    const std::string_view head = arimo.substr(0, cmapAt + cmap.size());
    ASSERT_NE(fonts::FontGlyphs(head).glyphFor(U'A'), 0u);
    const std::uint32_t numGlyphs = 3298;
    std::size_t mapped = 0;
    for (std::size_t position = cmapAt; position < head.size(); ++position) {
        for (char value : {'\x00', '\xFF'}) {
            auto exact = std::make_unique<char[]>(head.size());
            std::copy(head.begin(), head.end(), exact.get());
            exact[position] = value;
            const fonts::FontGlyphs glyphs(std::string_view(exact.get(), head.size()));
            for (char32_t c : {U' ', U'A', U'\u00E9', U'\u20AC', U'\uFFFF', U'\U0001F600'}) {
                const std::uint32_t glyph = glyphs.glyphFor(c);
                EXPECT_LT(glyph, numGlyphs) << position;
                mapped += glyph != 0;
                EXPECT_GE(glyphs.widthOf(glyph), 0);
            }
        }
    }
    EXPECT_GT(mapped, 0u); // most changes leave most of the map readable
}
