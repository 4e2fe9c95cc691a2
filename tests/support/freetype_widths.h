#pragma once
// Widths of a simple font as FreeType reads them: the independent reference that the font stage's
// own reader of the font bytes (and the /Widths it writes) is checked against. The engine itself
// no longer links FreeType.

#include <map>
#include <string>
#include <string_view>

#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Widths of codes 32..255 read as Windows-1252 through the font's Unicode map (0 for a code
// without a glyph); 600 for every code when the font cannot be parsed.
SimpleFontWidths computeSimpleFontWidths(std::string_view fontBytes);

// Widths of codes 32..255 that stand for the characters `unicodes` (0 for a code without a
// character or a glyph); 600 for every code when the font cannot be parsed.
SimpleFontWidths computeSimpleFontWidths(std::string_view fontBytes, const CodeUnicodes& unicodes);

// Sets /FirstChar 32, /LastChar 255 and /Widths (a new indirect array) in `fontDict`.
void applySimpleFontWidths(PdfDocument& doc, Object fontDict, const SimpleFontWidths& widths);

// Every glyph of a program FreeType can open (Type 1, bare CFF, sfnt), by name: its advance in
// font units. Empty when FreeType cannot read it or its glyphs have no names.
std::map<std::string, long> glyphAdvancesByName(std::string_view fontBytes);

// computeSimpleFontWidths + applySimpleFontWidths.
void setFontWidthsFromTTF(PdfDocument& doc, Object fontDict, std::string_view fontBytes);

} // namespace nuvra::fixer
