#pragma once
// Embedded simple TrueType fonts made to agree with their program, as PDF/A asks: a non-symbolic
// font gets an encoding every reader applies alike (WinAnsiEncoding, with /Differences of glyph
// list names when the program has a (3,1) Unicode map), and /Widths take the program's advance
// wherever they differ from it by more than rounding.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "fixer/pdf/document.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {

struct TrueTypeAgreement {
    bool encodingRewritten = false;
    int widthsRewritten = 0;
    std::vector<std::uint32_t> missing; // shown codes that select no glyph of the program
};

// Checks and mends `fontDict`, a /TrueType font whose descriptor holds /FontFile2. `shownCodes`
// are the codes its text shows (null when unknown: then no code counts as missing). A program
// that cannot be read leaves the font as it is.
TrueTypeAgreement agreeWithProgram(PdfDocument& doc, Object fontDict,
                                   const std::set<std::uint32_t>* shownCodes);

// Sets /FirstChar, /LastChar and /Widths of a simple font so that each code of `wanted` has its
// width there and every other code keeps the one `stated` gives it.
void rewriteWidths(Object fontDict, const rules::StatedWidths& stated,
                   const std::map<int, std::int64_t>& wanted);

// Gives a symbolic font whose codes its /ToUnicode explains an /Encoding that names each shown
// code by its character, so that a replacement program draws the same text. False when a shown
// code has no character.
bool nameCodesByToUnicode(PdfDocument& doc, Object fontDict,
                          const std::set<std::uint32_t>& shownCodes);

} // namespace nuvra::fixer::fonts
