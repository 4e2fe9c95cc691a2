/*
 * Builds the glyph lookup of a catalogue font from its bytes.
 */
#include "fixer/fonts/programs/catalogue_glyphs.h"

namespace nuvra::fixer::fonts {

FontGlyphs catalogueGlyphs(const assets::CatalogueFont& font) {
    return FontGlyphs(font.bytes);
}

} // namespace nuvra::fixer::fonts
