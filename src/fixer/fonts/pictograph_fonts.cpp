/*
 * Recognises pictograph fonts by their normalised name and reads the character of a code from a
 * generated chart.
 */
#include "fixer/fonts/pictograph_fonts.h"

#include <string>

namespace nuvra::fixer::fonts {

std::optional<PictographFont> pictographFontFor(std::string_view baseFont) {
    std::string name = assets::NormalizeFontName(baseFont);
    // Style suffixes change the weight, never the code chart.
    for (std::string_view style : {"bolditalic", "bold", "italic", "regular"}) {
        // "bolditalic" is tried before "italic", which would otherwise leave "wingdingsbold"
        // unmatched. Only one suffix is removed.
        if (name.size() > style.size() && name.ends_with(style)) {
            name.resize(name.size() - style.size());
            break;
        }
    }
    if (name == "wingdings") return PictographFont::Wingdings;
    if (name == "wingdings2") return PictographFont::Wingdings2;
    if (name == "wingdings3") return PictographFont::Wingdings3;
    if (name == "webdings") return PictographFont::Webdings;
    return std::nullopt;
}

char32_t pictographUnicode(PictographFont font, int code) {
    if (code < 0 || code > 255) return 0;
    // The enumerator's value selects the row, so its order must match the chart's.
    return data::kPictographCharts[static_cast<int>(font)][code];
}

} // namespace nuvra::fixer::fonts
