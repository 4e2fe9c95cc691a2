#pragma once
// Font stage: normalises font dictionaries, rebuilds composite fonts whose descendant has no
// embedded program on the catalogue's font for their name or its CJK font, and embeds a catalogue font in place of every
// other non-embedded font except Type 3 fonts.

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 2. Fails when the document was not set up by parsing a file, and when a font
// other than a Type 3 font cannot be embedded (each such font is also a warning), so that no
// conversion succeeds with a font left out.
Status processFonts(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

// Replaces the program of one non-embedded font dictionary by its catalogue font (by name, else
// by class), turning it into a /TrueType font with a new descriptor, an encoding that keeps each
// code's character, and widths. Type 3 fonts and embedded programs the catalogue font cannot
// fully stand in for are left alone. Pictograph fonts (Wingdings, Webdings) are drawn with a
// catalogue symbol font; `shownCodes` tells which codes their text shows (without it, the codes
// /Widths gives a width). On failure the document is unchanged.
using ShownCodes = std::function<std::set<std::uint32_t>(Object fontDict)>;
Status embedFont(PdfDocument& doc, Object fontDict, const ShownCodes& shownCodes = {});

// A new indirect stream with the complete font file, Flate-encoded, /Length1 its raw size.
Result<Object> createFontStream(PdfDocument& doc, std::string_view fontBytes);

// Gives a CIDFont dictionary /CIDToGIDMap /Identity unless it holds /Identity or a stream.
void ensureCIDToGIDMap(PdfDocument& doc, Object cidFont);

} // namespace nuvra::fixer
