#pragma once
// Composite (Type0) fonts whose descendant CIDFont has no embedded program: rebuilt onto the
// catalogue's replacement for their name (ArialMT: Arimo) or one of its CJK-capable TrueType
// programs, each CID mapped to its glyph through the character it stands for.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// Makes the descendant of `type0` an embedded /CIDFontType2 font: the catalogue's font for its
// name when that has every character, else the program (that one or a CJK one) with glyphs for
// most of its characters as /FontFile2,
// /CIDToGIDMap and /W from it. CIDs are read as characters through the font's /ToUnicode or the
// CID-to-Unicode table of its Adobe collection; a Unicode-based predefined CMap (UniJIS-UCS2-H...)
// becomes Identity-H over the same codes. Fails, naming the font, when no character can be found
// for its codes; the font is then unchanged.
Status rebuildCompositeFont(PdfDocument& doc, Object type0);

} // namespace nuvra::fixer::fonts
