#pragma once
// The pictograph fonts of office documents (Wingdings, Webdings and their kin): their codes are
// pictures that no standard encoding describes. Each code's picture is drawn with the Unicode
// character that stands for it, from one of the catalogue's symbol fonts.

#include <optional>
#include <string_view>

#include "fixer/assets/assets.h"

namespace nuvra::fixer::fonts {

enum class PictographFont { Wingdings, Wingdings2, Wingdings3, Webdings };

namespace data {
// Generated from tools/pictograph_fonts.tsv, indexed by PictographFont then by code.
extern const char32_t kPictographCharts[4][256];
} // namespace data

// The pictograph font `baseFont` names (style suffixes such as ",Bold" allowed); none for others.
std::optional<PictographFont> pictographFontFor(std::string_view baseFont);

// The character whose picture `code` shows in `font`; 0 when the code has no known picture.
char32_t pictographUnicode(PictographFont font, int code);

// Catalogue files with pictographs, smallest first: a font's text is drawn with the first one
// that has a glyph for each of its characters.
inline constexpr std::string_view kPictographFontFiles[] = {
    "NotoSansSymbols2-Regular.ttf", "NotoSansSymbols-Regular.ttf", "Symbola.ttf"};

} // namespace nuvra::fixer::fonts
