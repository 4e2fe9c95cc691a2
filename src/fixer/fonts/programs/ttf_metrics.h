#pragma once
// Descriptor metrics and widths of TrueType font programs, in PDF glyph space (1000 units/em):
// for catalogue fonts put in place of non-embedded fonts, and for checking the /W widths of
// embedded TrueType-based CIDFonts against their program.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fixer/pdf/document.h"

namespace nuvra::fixer {

struct FontMetrics {
    std::int64_t Ascent = 800;
    std::int64_t Descent = -200;
    std::int64_t CapHeight = 700;
    std::array<std::int64_t, 4> FontBBox = {-200, -200, 1200, 1200};
    std::int64_t ItalicAngle = 0;
    std::int64_t StemV = 80;
    std::int64_t Flags = 32;
};

// Widths of the codes 32..255 of a simple TrueType font.
inline constexpr int kFirstChar = 32;
inline constexpr int kLastChar = 255;
using SimpleFontWidths = std::array<std::int64_t, kLastChar - kFirstChar + 1>;

// The Unicode character each code 32..255 stands for (0: none), for measuring widths.
using CodeUnicodes = std::array<char32_t, kLastChar - kFirstChar + 1>;

// An advance in font units to 1000 units per em as /Widths give it: rounded to 1/64 unit first,
// then truncated to whole units.
std::int64_t advanceToThousand(std::int64_t advance, std::int64_t unitsPerEm);

// Font units to 1000 units per em, rounding halves away from zero.
std::int64_t scaleToThousand(std::int64_t value, std::int64_t unitsPerEm);

// The bytes of table `tag` ("head") of a TrueType/OpenType file; empty when its table directory
// lacks the table or the table lies past the end of the file.
std::string_view sfntTable(std::string_view fontBytes, std::string_view tag);

// Bounding box (head), ascent and descent (hhea) of a font file, read from the tables themselves;
// the defaults where it has no readable head table, and the ascent and descent where no hhea.
FontMetrics parseFontMetrics(std::string_view fontBytes);

// A new direct /FontDescriptor dictionary with exactly ten entries; /FontFile2 refers to object
// `fontFileNumber` of `doc`, generation 0.
Object createFontDescriptor(PdfDocument& doc, const std::string& fontName, int fontFileNumber,
                            const FontMetrics& metrics);

struct HmtxAdvances {
    std::vector<std::uint16_t> advances; // one per long horizontal metric
    std::uint16_t unitsPerEm = 1000;
    std::uint16_t numGlyphs = 0; // from maxp; 0 when maxp is missing or too short
};

// Our own bounds-checked reader of the table directory, head, hhea and hmtx of a TrueType file.
// Errors: "too short", "too short for table directory", "hhea missing or too short",
// "hmtx missing".
Result<HmtxAdvances> readHmtxAdvances(std::string_view fontBytes);

// Replaces /W of a CIDFontType2 dictionary by the widths of its embedded program (`fontFile2`,
// the descriptor's /FontFile2 value) unless the first group of /W already agrees within 1 unit.
// Any problem leaves the dictionary unchanged, silently.
void rebuildCIDWidths(PdfDocument& doc, Object fontDict, Object fontFile2);

} // namespace nuvra::fixer
