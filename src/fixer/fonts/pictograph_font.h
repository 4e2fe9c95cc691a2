#pragma once
// A pictograph font without a program (Wingdings, Webdings) put onto a catalogue symbol font:
// each code shown is drawn with the glyph of the character its code chart gives it, and the
// text reads as those characters.

#include <cstdint>
#include <set>
#include <string>

#include "fixer/fonts/pictograph_fonts.h"
#include "fixer/fonts/simple_font.h"

namespace nuvra::fixer::fonts {

struct PictographText {
    SimpleFontText text;                      // every code with a known picture
    const assets::CatalogueFont* program{};   // the first file with a glyph for each code shown
};

// The characters of `font`'s codes and the program that draws `shownCodes`. Fails naming the
// font `name` and the code when a shown code has no known picture, or no file has its glyph.
Result<PictographText> pictographText(PictographFont font, const std::string& name,
                                      const std::set<std::uint32_t>& shownCodes);

// The codes a simple font may show when its text could not be read: those /Widths gives a
// width other than 0 (word processors list the others as 0); none without /Widths (the text is
// then put on the first pictograph file unchecked).
std::set<std::uint32_t> codesWithWidth(Object fontDict);

} // namespace nuvra::fixer::fonts
