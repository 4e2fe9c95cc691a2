/*
 * Picks a catalogue font able to draw a pictograph font's shown codes, and maps its codes to
 * characters. The code map is filled first, shown codes without a character are then rejected, and
 * only after that are the candidate files tried in order. When the shown codes are not known from
 * the text, they can be estimated from the widths in the font dictionary.
 */
#include "fixer/fonts/pictograph_font.h"

#include <cstdio>

#include "fixer/fonts/programs/catalogue_glyphs.h"

namespace nuvra::fixer::fonts {
namespace {

std::string hexCode(std::uint32_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

std::string codePoint(char32_t unicode) {
    char text[12];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(unicode));
    return text;
}

} // namespace

Result<PictographText> pictographText(PictographFont font, const std::string& name,
                                      const std::set<std::uint32_t>& shownCodes) {
    PictographText result;
    SimpleFontText& text = result.text;
    for (int code = 0; code < 256; ++code)
        text.unicode[static_cast<size_t>(code)] = pictographUnicode(font, code);
    // No glyph name says what a pictograph is: readers need the ToUnicode map.
    text.needsToUnicode = true;

    for (std::uint32_t code : shownCodes) {
        // The range test must come first, since the code is used as an index right after it.
        if (code > 255 || text.unicode[code] == 0) {
            return fail("font " + name + " shows code " + hexCode(code) +
                        ", which has no known picture");
        }
    }
    char32_t lacking = 0;
    for (std::string_view file : kPictographFontFiles) {
        const assets::CatalogueFont* candidate = assets::FontFile(file);
        if (!candidate) continue;
        const FontGlyphs glyphs = catalogueGlyphs(*candidate);
        // Cleared for each file, or a glyph missing from an earlier candidate would rule out the
        // later ones too.
        lacking = 0;
        for (std::uint32_t code : shownCodes) {
            if (glyphs.glyphFor(text.unicode[code]) == 0) {
                lacking = text.unicode[code];
                break;
            }
        }
        // With no shown codes the inner loop never runs, so the first file found is accepted.
        if (lacking == 0) {
            result.program = candidate;
            return result;
        }
    }
    // The character reported is the one the last file tried lacked.
    return fail("font " + name + " shows a picture (" + codePoint(lacking) +
                ") that no symbol font of the catalogue has");
}

std::set<std::uint32_t> codesWithWidth(Object fontDict) {
    std::set<std::uint32_t> codes;
    Object widths = fontDict.getKey("/Widths");
    Object first = fontDict.getKey("/FirstChar");
    if (widths.isArray() && first.isInteger()) {
        const long long firstChar = first.getIntValue();
        for (int i = 0; i < widths.getArrayNItems(); ++i) {
            // Widths are stored from /FirstChar onwards: with /FirstChar 32, item 3 belongs to
            // code 35.
            const long long code = firstChar + i;
            Object width = widths.getArrayItem(i);
            if (code < 0 || code > 255 || !width.isNumber() || width.getNumericValue() == 0)
                continue;
            codes.insert(static_cast<std::uint32_t>(code));
        }
    }
    return codes;
}

} // namespace nuvra::fixer::fonts
