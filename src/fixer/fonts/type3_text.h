#pragma once
// The text of a Type 3 font. Its glyphs are drawn by the font's own content streams, so the font
// stage keeps it as it is; but at levels U and A every code the text shows must stand for a
// character, and the names Type 3 fonts give their glyphs (/sq, /tri) often mean nothing to a
// reader. Such codes are given private-use characters in a ToUnicode map, as producers do for
// pictures that Unicode has no character for.

#include <cstdint>
#include <set>

#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer::fonts {

// Writes a ToUnicode map for the Type 3 font `fontDict` when a code of `shown` has no character
// by its glyph name nor by its present map: every mapping it already has is kept, shown codes
// whose name tells a character get that character, and the others U+E000 plus the code.
// Nothing is written when every shown code already has a character.
Status mapType3Text(PdfDocument& doc, Object fontDict, const std::set<std::uint32_t>& shown);

} // namespace nuvra::fixer::fonts
