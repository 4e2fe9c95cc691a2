#pragma once
// Font stage: normalises font dictionaries, drops references to composite fonts whose descendant
// has no embedded program, and embeds a catalogue font in place of every other non-embedded font.

#include <set>
#include <string_view>

#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 2. Fails only when the document was not set up by parsing a file; every problem
// with one font is a warning that leaves that font as it was.
Status processFonts(PdfDocument& doc, const ConversionOptions& options);

// Replaces the program of one non-embedded font dictionary by its catalogue font, turning it into
// a /TrueType font with a new descriptor and widths. On failure the document is unchanged.
Status embedFont(PdfDocument& doc, Object fontDict);

// A new indirect stream with the complete font file, Flate-encoded, /Length1 its raw size.
Result<Object> createFontStream(PdfDocument& doc, std::string_view fontBytes);

// Deletes from page and form-XObject font resources every entry that refers to one of
// `brokenFonts` (object numbers), logging each removal.
void removeFromResourceFonts(PdfDocument& doc, const std::set<int>& brokenFonts);

// Gives a CIDFont dictionary /CIDToGIDMap /Identity unless it holds /Identity or a stream.
void ensureCIDToGIDMap(PdfDocument& doc, Object cidFont);

} // namespace nuvra::fixer
