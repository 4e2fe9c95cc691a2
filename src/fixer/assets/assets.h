#pragma once
// Replacement font catalogue: a fixed set of open TrueType fonts, embedded into the program at
// build time, that stand in for common office and PostScript fonts. Read-only, any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace nuvra::assets {

// One file of the font set.
struct CatalogueFont {
    std::string_view fileName; // e.g. "arimo.ttf"; its path in the set is "fonts/" + fileName
    std::string_view bytes;    // the complete font file
    std::string_view deflated; // the file as one zlib stream at the default level
    std::size_t index;         // position in fontSet(), for per-font caches
};

// Number of files in the font set.
inline constexpr std::size_t kFontSetSize = 30;

// Every file of the font set, in a fixed order.
const CatalogueFont* fontSet();

// The catalogue file that stands in for `name` (normalised, direct lookup, then the substitution
// table), or "font %s not found in assets" naming `name` as passed.
Result<const CatalogueFont*> FindFont(const std::string& name);

// The file of the font set named `fileName` ("arimo.ttf"), or nullptr.
const CatalogueFont* FontFile(std::string_view fileName);

// File names of the font set's CJK-capable fonts, used to rebuild composite fonts: Chinese and
// Japanese, then Korean (Hangul syllables).
inline constexpr std::string_view kCjkFontFiles[] = {"DroidSansFallbackFull.ttf", "NanumGothic.ttf"};

// The complete bytes of the catalogue font that stands in for `name`, or
// "font %s not found in assets".
Result<std::string_view> GetFont(const std::string& name);

// The catalogue entry whose bytes are exactly `bytes` (same memory, as returned by GetFont), so
// callers can reuse what was prepared for it; nullptr for any other data.
const CatalogueFont* CatalogueFontFor(std::string_view bytes);

// The catalogue entry whose zlib form is exactly `deflated` (a font stream as the engine writes
// it), so that a reader gets its file without inflating it; nullptr for any other data.
const CatalogueFont* CatalogueFontByDeflated(std::string_view deflated);

// Hands the memory pages of the whole font set back to the system (they are read again from the
// executable if used later). A conversion calls it once it has copied the font files it embeds,
// so that a long write does not keep megabytes of font data resident. No effect where the
// platform offers no such advice.
void ReleaseFontPages();
// The same for the pages lying wholly inside `part`, when `part` is font data of the set
// (anything else, heap memory above all, is left alone).
void ReleaseFontPages(std::string_view part);

// Lookup helpers, exposed for tests.
// Lower case, with every space, comma and hyphen removed.
std::string NormalizeFontName(std::string_view name);
// Lexical cleaning of a relative path: backslashes are separators, "." and ".." are resolved,
// the result uses forward slashes ("." when nothing is left).
std::string CleanPath(std::string_view path);

} // namespace nuvra::assets
