#pragma once
// The /W widths of an embedded CIDFont checked entry by entry against its program: for a
// TrueType program each CID's glyph (through /CIDToGIDMap) and that glyph's advance, for a
// CID-keyed CFF program the CID's own glyph.

#include <cstdint>
#include <map>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// The /W array of a CIDFont as CID -> width; false when it is not of the documented form.
bool readWidths(Object w, std::map<std::uint32_t, double>& widths);

// The width a CIDFont states for each CID: its /W entry, else /DW (1000 when absent). `read` is
// false when /W is not of the documented form.
struct StatedCidWidths {
    explicit StatedCidWidths(Object cidFont);
    double operator()(std::uint32_t cid) const;
    std::map<std::uint32_t, double> listed;
    double defaultWidth = 1000;
    bool read = true;
};

// The CID-keyed CFF program of a CIDFontType0 (/FontFile3 of subtype /CIDFontType0C), or null.
Object cidCffProgram(Object cidFont);

// Rewrites every /W entry of `cidFont` (a /CIDFontType2 whose descriptor holds /FontFile2, or a
// /CIDFontType0 with a CID-keyed CFF program) that differs from the program's advance by more
// than one unit; the number rewritten. A program or map that cannot be read leaves the font as
// it is (0).
int agreeCidWidths(PdfDocument& doc, Object cidFont);

} // namespace nuvra::fixer::fonts
