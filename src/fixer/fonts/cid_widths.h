#pragma once
// The /W widths of an embedded TrueType-based CIDFont checked entry by entry against its program:
// each CID's glyph (through /CIDToGIDMap) and that glyph's advance.

#include <cstdint>
#include <map>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// The /W array of a CIDFont as CID -> width; false when it is not of the documented form.
bool readWidths(Object w, std::map<std::uint32_t, double>& widths);

// Rewrites every /W entry of `cidFont` (a /CIDFontType2 whose descriptor holds /FontFile2) that
// differs from the program's advance by more than one unit; the number rewritten. A program or
// map that cannot be read leaves the font as it is (0).
int agreeCidWidths(PdfDocument& doc, Object cidFont);

} // namespace nuvra::fixer::fonts
