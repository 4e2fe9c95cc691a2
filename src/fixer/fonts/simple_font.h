#pragma once
// A simple font put onto a catalogue TrueType program: which character each code stands for,
// whether the program has its glyph, and the /Encoding, /Widths and /ToUnicode that make every
// code select that glyph (a non-symbolic TrueType font: WinAnsiEncoding with /Differences).

#include <array>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

struct SimpleFontText {
    CodeNames names;                     // glyph names of the codes (empty: none)
    std::array<char32_t, 256> unicode{}; // the character of each code; 0 when unknown
    std::array<bool, 256> listedName{};  // the code's name is in the glyph list and means `unicode`
    bool needsToUnicode = false;         // a reader could not tell the text from the names alone
    std::array<bool, 256> differs{};     // the code is named by the font's own /Differences
};

// The text of each code of `fontDict` read through its encoding (`builtin` where /Encoding
// names no base) and, for codes whose name says nothing, its /ToUnicode.
SimpleFontText simpleFontText(PdfDocument& doc, Object fontDict, const CodeNames& builtin);

struct Coverage {
    int covered = 0;   // codes with a character that the program has
    int uncovered = 0; // codes with a name or a character that the program lacks
    int coveredDifferences = 0; // covered codes named by /Differences: the ones surely shown
};
Coverage coverage(const SimpleFontText& text, const FontGlyphs& glyphs);

// Sets /Encoding, /FirstChar, /LastChar, /Widths (a new indirect array) and, when the font has
// none and the names do not tell the text, /ToUnicode, for the program with `glyphs`.
Status writeSimpleFontEncoding(PdfDocument& doc, Object fontDict, const SimpleFontText& text,
                               const FontGlyphs& glyphs);

} // namespace nuvra::fixer::fonts
