#pragma once
// Simple fonts whose embedded program names its glyphs (Type 1 in /FontFile, or bare CFF in
// /FontFile3 of subtype /Type1C): which glyph and width each code selects, and the repairs that
// make the dictionary agree with the program, as PDF/A asks. The font check reports by the same
// reading that the font stage repairs by.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/programs/program_widths.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// The key of `descriptor`'s program when it names its glyphs: "/FontFile", or "/FontFile3" when
// that stream's subtype is /Type1C; empty otherwise.
std::string namedProgramKey(Object descriptor);

// Reads the decoded program that `key` (from namedProgramKey) holds.
std::optional<ProgramWidths> readNamedProgram(std::string_view key, std::string_view bytes);

// What the codes of a simple font select in its program: the font's /Encoding over the
// program's own encoding, as readers apply it to an embedded program.
class NamedProgramCodes {
public:
    NamedProgramCodes(Object fontDict, const ProgramWidths& program);
    // True when `code` selects a glyph of the program (otherwise .notdef is drawn).
    bool hasGlyph(int code) const;
    // The program's width for `code`'s glyph, in thousandths of text space; that of .notdef
    // (else 0) when the code selects none.
    double widthOf(int code) const;

private:
    const ProgramWidths& m_program;
    CodeNames m_names;
};

// The names a /CharSet must list: every glyph of the program but .notdef.
std::set<std::string> programGlyphNames(const ProgramWidths& program);
// The names a /CharSet string lists ("/a/b/c").
std::set<std::string> charSetNames(std::string_view charSet);

struct Type1Agreement {
    int widthsRewritten = 0;
    bool charSetRewritten = false;
    std::vector<std::uint32_t> missing; // shown codes that select no glyph of the program
};

// Checks and mends `fontDict`, a simple font whose descriptor holds a program that names its
// glyphs: /Widths take the program's width wherever they differ by more than rounding, and a
// /CharSet that does not list exactly the program's glyphs is written anew. `shownCodes` are
// the codes its text shows (null when unknown: then no code counts as missing). A program that
// cannot be read leaves the font as it is.
Type1Agreement agreeWithNamedProgram(PdfDocument& doc, Object fontDict,
                                     const std::set<std::uint32_t>* shownCodes);

} // namespace nuvra::fixer::fonts
