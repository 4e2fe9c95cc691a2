#pragma once
// Unicode map and glyph widths of each catalogue file.

#include "fixer/assets/assets.h"
#include "fixer/fonts/programs/font_glyphs.h"

namespace nuvra::fixer::fonts {

// A reader over the file's own bytes, which live as long as the program: made on each call (a
// walk of the table directory), with nothing cached or freed.
FontGlyphs catalogueGlyphs(const assets::CatalogueFont& font);

} // namespace nuvra::fixer::fonts
