/*
 * Caches the parsed glyph data of each catalogue font, so that a file is read on its first request
 * only.
 */
#include "fixer/fonts/catalogue_glyphs.h"

#include <array>
#include <mutex>

namespace nuvra::fixer::fonts {

const FontGlyphs& catalogueGlyphs(const assets::CatalogueFont& font) {
    static std::array<std::once_flag, assets::kFontSetSize> once;
    static std::array<FontGlyphs, assets::kFontSetSize> glyphs;
    // `font.index` picks both the flag and the slot, so it must be below kFontSetSize.
    std::call_once(once[font.index], [&] { glyphs[font.index] = readFontGlyphs(font.bytes); });
    return glyphs[font.index];
}

} // namespace nuvra::fixer::fonts
