#pragma once
// The glyph advance widths of embedded Type 1 (/FontFile) and CFF (/FontFile3) font programs, for
// checking the widths a font dictionary states against its program. Both readers take untrusted
// bytes: every offset and count is checked, subroutine calls and loops are bounded, and a program
// that cannot be read gives no result instead of a crash or an exception.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvra::fixer::fonts {

// The advance widths an embedded Type 1 or CFF program gives its glyphs, in thousandths of text
// space: the glyph-space width taken through the program's FontMatrix, times 1000 (so a usual
// 1000-unit font gives its widths unchanged).
struct ProgramWidths {
    // Name-keyed programs (Type 1, CFF): glyph name without slash -> width.
    std::unordered_map<std::string, double> byName;
    // CID-keyed CFF: CID -> width.
    std::unordered_map<std::uint32_t, double> byCid;
    // The program's own encoding: code -> glyph name, "" where none.
    std::array<std::string, 256> builtinEncoding;
    bool cidKeyed = false;
};
// Notes on the fields:
// - A glyph whose width cannot be read (a damaged charstring, a subroutine call past the
//   limits) is left out; so is a glyph that a truncated program cuts off. The rest is kept.
// - When two glyphs have the same name (or CID), the first one counts.
// - In a CID-keyed program each glyph's width goes through the FontMatrix of its font
//   dictionary (FDArray), concatenated with the Top DICT's when the Top DICT states one.
// - builtinEncoding of a Type 1 program holds the names its /Encoding gives (StandardEncoding or
//   the "dup <code> /<name> put" entries), whether or not the program has those glyphs. A CFF
//   encoding selects glyphs, so there it holds the names of the glyphs each code selects. A
//   CID-keyed program has no encoding (all ""). ".notdef" is given as "".

// A Type 1 program as PDF embeds it (/FontFile): the clear-text part, then the eexec-encrypted
// part in binary or hexadecimal form (a PFB's segment headers are accepted too). Null when it
// cannot be read.
std::optional<ProgramWidths> readType1Widths(std::string_view program);
// A bare CFF program (/FontFile3 with /Subtype /Type1C or /CIDFontType0C). Null when it cannot be
// read.
std::optional<ProgramWidths> readCffWidths(std::string_view program);

} // namespace nuvra::fixer::fonts
