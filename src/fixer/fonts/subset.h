#pragma once
// Optional font subsetting: after the font stage, each font program that the conversion itself
// embedded (a catalogue font put in place of a missing one) is cut down to the glyphs that the
// document's text shows. The subset keeps the character map entries, glyph names and advance
// widths through which viewers find those glyphs, drops hinting instructions and layout tables,
// and gets a subset tag ("ABCDEF+Arial") on /BaseFont and /FontName.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer {

// The glyphs a subset keeps, besides .notdef.
struct GlyphSelection {
    std::set<char32_t> unicodes;       // glyphs the character map gives for these characters
    std::set<std::string> glyphNames;  // glyphs of these PostScript names
    std::set<std::uint32_t> glyphIds;  // these glyph indices
    // Keep every glyph at its index (composite fonts address glyphs by index through
    // /CIDToGIDMap); dropped glyphs become empty.
    bool retainGlyphIds = false;
};

// The subset of a TrueType program. Every kept glyph keeps its outline, advance, glyph name and
// every character map entry that leads to it. Fails when HarfBuzz's subsetter cannot be loaded
// or cannot read the program.
Result<std::string> subsetFontProgram(std::string_view program, const GlyphSelection& glyphs);

// Six upper-case letters derived from the bytes of a subset (the same bytes, the same tag).
std::string subsetTag(std::string_view program);

// Subsets every font program stored in a stream numbered run.firstNewObject or above (those made
// by this conversion) and referred to by a font descriptor's /FontFile2. A font whose text cannot
// be read completely, or whose program cannot be subset, stays whole (with a warning for the
// latter). Never fails the conversion.
Status subsetEmbeddedFonts(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

} // namespace nuvra::fixer
