/*
 * Opens font bytes with FreeType, reads unscaled glyph advances and turns them into the /Widths of
 * a simple PDF font. A code passes through a table of characters, the face's character map and the
 * glyph's advance before it is scaled by the units per em. Reading the widths and writing them
 * into a font dictionary are separate steps, joined only by the convenience call. Each reading
 * opens a library and a face of its own and closes both before it returns, so calls share no
 * FreeType state.
 */
#include "support/freetype_widths.h"

#include <memory>
#include <optional>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace nuvra::fixer {
namespace {

// RAII owners of the FreeType library instance and of one face.
struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// A parsed font face together with the library that owns it (declared first, destroyed last).
struct ParsedFace {
    // The order matters because FT_Done_FreeType also frees the faces still open in the library:
    // closing the face afterwards would free it a second time.
    LibraryPtr library;
    FacePtr face;
};

// Parses an sfnt font held in memory; nullopt when FreeType cannot read it. `bytes` must outlive
// the result.
std::optional<ParsedFace> openFace(std::string_view bytes) {
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) return std::nullopt;
    // The library gets its owner before the face is opened, so the failing return below releases
    // it.
    ParsedFace parsed{LibraryPtr(rawLibrary), nullptr};
    FT_Face rawFace = nullptr;
    // FreeType reads from this buffer for as long as the face lives instead of copying it. Index 0
    // takes the first face of a collection.
    if (FT_New_Memory_Face(rawLibrary, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &rawFace) != 0) {
        return std::nullopt;
    }
    parsed.face.reset(rawFace);
    return parsed;
}

// Windows-1252 code points of the codes 128..159; the five codes the code page leaves undefined
// stand for themselves.
constexpr std::uint32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint32_t windows1252ToUnicode(int code) {
    // Code 150, for example, takes entry 22, 0x2013 (the en dash); code 233 is outside the table
    // and stays 233.
    if (code >= 128 && code <= 159) return kWindows1252High[code - 128];
    return static_cast<std::uint32_t>(code);
}

} // namespace

SimpleFontWidths computeSimpleFontWidths(std::string_view fontBytes) {
    // Built on the first call and kept; entry 0 belongs to kFirstChar, the same layout as the
    // widths.
    static const CodeUnicodes windows1252 = [] {
        CodeUnicodes result{};
        for (int code = kFirstChar; code <= kLastChar; ++code)
            result[static_cast<size_t>(code - kFirstChar)] = windows1252ToUnicode(code);
        return result;
    }();
    return computeSimpleFontWidths(fontBytes, windows1252);
}

SimpleFontWidths computeSimpleFontWidths(std::string_view fontBytes, const CodeUnicodes& unicodes) {
    SimpleFontWidths widths;
    widths.fill(600);
    auto parsed = openFace(fontBytes);
    if (!parsed) return widths;
    FT_Face face = parsed->face.get();
    std::int64_t unitsPerEm = face->units_per_EM;
    // A bitmap-only face has no units per em, so there is nothing to scale by and the 600 fill
    // stands.
    if (unitsPerEm == 0) return widths;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        std::int64_t& width = widths[static_cast<size_t>(code - kFirstChar)];
        // From here on the face is usable, so the fallback changes from 600 to 0: each `continue`
        // below leaves that 0 in place.
        width = 0;
        const char32_t unicode = unicodes[static_cast<size_t>(code - kFirstChar)];
        if (unicode == 0) continue;
        FT_UInt glyph = FT_Get_Char_Index(face, unicode);
        // Glyph 0 is .notdef, which is what FreeType returns for a character the font lacks.
        if (glyph == 0 || glyph >= static_cast<FT_UInt>(face->num_glyphs)) continue;
        FT_Fixed advance = 0;
        // Without scaling the advance comes in font units and no size has to be set first: 1024
        // units in an em of 2048 are 500 thousandths.
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) continue;
        width = advanceToThousand(advance, unitsPerEm);
    }
    return widths;
}

void applySimpleFontWidths(PdfDocument& doc, Object fontDict, const SimpleFontWidths& widths) {
    Object array = Object::newArray();
    for (std::int64_t w : widths) array.appendItem(Object::newInteger(w));
    fontDict.replaceKey("/FirstChar", Object::newInteger(kFirstChar));
    fontDict.replaceKey("/LastChar", Object::newInteger(kLastChar));
    fontDict.replaceKey("/Widths", doc.addObject(array));
}

void setFontWidthsFromTTF(PdfDocument& doc, Object fontDict, std::string_view fontBytes) {
    applySimpleFontWidths(doc, fontDict, computeSimpleFontWidths(fontBytes));
}

std::map<std::string, long> glyphAdvancesByName(std::string_view fontBytes) {
    std::map<std::string, long> advances;
    auto parsed = openFace(fontBytes);
    // The parse result is tested first because the macro reads through the face.
    if (!parsed || !FT_HAS_GLYPH_NAMES(parsed->face.get())) return advances;
    FT_Face face = parsed->face.get();
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
        char name[128] = {};
        FT_Fixed advance = 0;
        const auto index = static_cast<FT_UInt>(glyph);
        if (FT_Get_Glyph_Name(face, index, name, sizeof name) != 0 ||
            FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) != 0)
            continue;
        // When two glyphs share a name, the one with the lower index is kept.
        advances.emplace(name, static_cast<long>(advance));
    }
    return advances;
}

} // namespace nuvra::fixer
