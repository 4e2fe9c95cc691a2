/*
 * Serves replacement fonts that are linked into the executable, as views into its read-only
 * memory, so no font data is copied. A requested name is normalised, tried as a file name of the
 * set, then looked up in the substitution table; both routes end in an exact file name comparison
 * over one array of entries. Two reverse lookups lead from font data back to its entry, one by
 * address and one by content. The release functions drop resident pages without invalidating any
 * view, since a later read loads them again.
 */
#include "fixer/assets/assets.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// The font files and their zlib forms come from the generated assembler file (font_set.S):
// for every index i the symbols nuvra_font_<i>_raw / _z and their byte counts <symbol>_size.
#define NUVRA_FONT(i, name)                                                                        \
    extern "C" const char nuvra_font_##i##_raw[];                                                  \
    extern "C" const std::uint64_t nuvra_font_##i##_raw_size;                                      \
    extern "C" const char nuvra_font_##i##_z[];                                                    \
    extern "C" const std::uint64_t nuvra_font_##i##_z_size;
#include "font_set.inc"
#undef NUVRA_FONT
// First byte of the page-aligned block holding every font form, and the page boundary after it.
extern "C" const char nuvra_fonts_begin[];
// These two symbols bound the range that the release functions may drop, so all font data has to
// lie between them.
extern "C" const char nuvra_fonts_end[];

namespace nuvra::assets {
namespace {

// The key must be written as NormalizeFontName leaves it, in lower case without spaces, commas or
// hyphens, or it can never match. The target is used as it stands, so its capitals and hyphens
// must equal those of the file name.
struct Substitution {
    std::string_view key;
    std::string_view target;
};

// Normalised font name -> file stem of the font set.
constexpr Substitution kSubstitutions[] = {
    {"arial", "arimo"},
    {"arialmt", "arimo"},
    {"arialnarrow", "arimo"},
    {"arialrounded", "arimo"},
    {"arialunicodems", "arimo"},
    {"segoeui", "arimo"},
    {"segoeuilight", "arimo"},
    {"segoeuisemilight", "arimo"},
    {"myriadpro", "arimo"},
    {"myriadproregular", "arimo"},
    {"gillsans", "arimo"},
    {"futura", "arimo"},
    {"helvetica", "arimo"},
    {"trebuchetms", "arimo"},
    {"tahoma", "arimo"},
    {"verdana", "arimo"},

    {"arialbold", "arimob"},
    {"arialboldmt", "arimob"},
    {"arialblack", "arimob"},
    {"arialnarrowbold", "arimob"},
    {"arialroundedmtbold", "arimob"},
    {"segoeuibold", "arimob"},
    {"segoeuisemibold", "arimob"},
    {"myriadprobold", "arimob"},
    {"gillsansbold", "arimob"},
    {"futurabold", "arimob"},
    {"helveticabold", "arimob"},

    {"arialbolditalic", "arimobi"},
    {"arialbolditalicmt", "arimobi"},
    {"arialnarrowbolditalic", "arimobi"},
    {"segoeuibolditalic", "arimobi"},
    {"myriadprobolditalic", "arimobi"},
    {"helveticabolditalic", "arimobi"},

    {"arialitalic", "arimoi"},
    {"arialitalicmt", "arimoi"},
    {"arialnarrowitalic", "arimoi"},
    {"segoeuilightitalic", "arimoi"},
    {"segoeuiitalic", "arimoi"},
    {"myriadproitalic", "arimoi"},
    {"myriadprolightitalic", "arimoi"},
    {"gillsansitalic", "arimoi"},
    {"futuraitalic", "arimoi"},
    {"helveticaitalic", "arimoi"},

    {"times", "tinos"},
    {"timesroman", "tinos"},
    {"timesnewroman", "tinos"},
    {"timesnewromanps", "tinos"},
    {"timesnewromanpsmt", "tinos"},

    {"timesbold", "tinosb"},
    {"timesnewromanbold", "tinosb"},
    {"timesnewromanpsbold", "tinosb"},
    {"timesnewromanpsmtbold", "tinosb"},
    {"timesnewromanpsboldmt", "tinosb"},

    {"timesbolditalic", "tinosbi"},
    {"timesnewromanbolditalic", "tinosbi"},
    {"timesnewromanpsbolditalic", "tinosbi"},
    {"timesnewromanpsmtbolditalic", "tinosbi"},
    {"timesnewromanpsbolditalicmt", "tinosbi"},

    {"timesitalic", "tinosi"},
    {"timesnewromanitalic", "tinosi"},
    {"timesnewromanpsitalic", "tinosi"},
    {"timesnewromanpsmtitalic", "tinosi"},
    {"timesnewromanpsitalicmt", "tinosi"},

    {"courier", "cousine"},
    {"couriernew", "cousine"},
    {"couriernewpsmt", "cousine"},

    {"courierbold", "cousineb"},
    {"couriernewbold", "cousineb"},
    {"couriernewpsmtbold", "cousineb"},
    {"couriernewpsboldmt", "cousineb"},

    {"courierbolditalic", "cousinebi"},
    {"couriernewbolditalic", "cousinebi"},
    {"couriernewpsmtbolditalic", "cousinebi"},
    {"couriernewpsbolditalicmt", "cousinebi"},

    {"courieritalic", "cousinei"},
    {"couriernewitalic", "cousinei"},
    {"couriernewpsmtitalic", "cousinei"},
    {"couriernewpsitalicmt", "cousinei"},

    {"calibri", "carlito"},
    {"calibribold", "carlitob"},
    {"calibribolditalic", "carlitobi"},
    {"calibriitalic", "carlitoi"},

    {"cambria", "caladea"},
    {"cambriabold", "caladeab"},
    {"cambriabolditalic", "caladeabi"},
    {"cambriaitalic", "caladeai"},

    // EB Garamond has no bold files: the bold names use the regular and italic ones.
    {"garamond", "ebgaramond"},
    {"garamondbold", "ebgaramond"},
    {"garamondbolditalic", "ebgaramondi"},
    {"garamonditalic", "ebgaramondi"},

    {"segoeuisymbol", "LumenaraSymbol-Regular"},
    {"segoeuiemoji", "LumenaraSymbol-Regular"},
    {"symbol", "LumenaraSymbol-Regular"},
    {"symbolbold", "LumenaraSymbol-Regular"},
    {"symbolbolditalic", "LumenaraSymbol-Regular"},
    {"symbolitalic", "LumenaraSymbol-Regular"},

    {"wingdings", "LumenaraDingbats-Regular"},
    {"wingdings2", "LumenaraDingbats-Regular"},
    {"wingdings3", "LumenaraDingbats-Regular"},
    {"webdings", "LumenaraDingbats-Regular"},
    {"zapfdingbats", "LumenaraDingbats-Regular"},
    {"zapfdingbatsbold", "LumenaraDingbats-Regular"},
    {"zapfdingbatsitalic", "LumenaraDingbats-Regular"},
    {"itczapfdingbats", "LumenaraDingbats-Regular"},
};
// Guards against a row lost or added by accident; change the number together with the table.
static_assert(std::size(kSubstitutions) == 104);

std::string_view view(const char* data, std::uint64_t size) {
    return {data, static_cast<std::size_t>(size)};
}

// The font list is expanded a second time here, now into one entry per font. A list longer than
// kFontSetSize does not compile, while a shorter one would leave empty entries at the end. The
// array is built on the first call, which C++ makes safe across threads, and lives until the
// program ends, so pointers to its entries stay valid.
const std::array<CatalogueFont, kFontSetSize>& fontArray() {
    static const std::array<CatalogueFont, kFontSetSize> fonts = {{
#define NUVRA_FONT(i, name)                                                                        \
    CatalogueFont{name, view(nuvra_font_##i##_raw, nuvra_font_##i##_raw_size),                     \
                  view(nuvra_font_##i##_z, nuvra_font_##i##_z_size), i},
#include "font_set.inc"
#undef NUVRA_FONT
    }};
    return fonts;
}

// The file of the font set at `path` ("fonts/<file name>"), compared byte for byte.
const CatalogueFont* fontAtPath(const std::string& path) {
    constexpr std::string_view prefix = "fonts/";
    if (!path.starts_with(prefix)) return nullptr;
    // The rest after the prefix must equal a file name exactly, so a path with a further directory
    // in it finds nothing.
    return FontFile(std::string_view(path).substr(prefix.size()));
}

} // namespace

const CatalogueFont* fontSet() {
    return fontArray().data();
}

// Case matters here: "arimo.ttf" is found, "Arimo.ttf" is not.
const CatalogueFont* FontFile(std::string_view fileName) {
    for (const auto& font : fontArray()) {
        if (font.fileName == fileName) return &font;
    }
    return nullptr;
}

// Only ASCII capitals are lowered and other bytes are kept. "Times New Roman,Bold" becomes
// "timesnewromanbold", which the table maps to "tinosb". A subset prefix is not removed:
// "ABCDEF+Arial" becomes "abcdef+arial" and matches no row.
std::string NormalizeFontName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == ' ' || c == ',' || c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string CleanPath(std::string_view path) {
    bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The last element sets end to the path's size, so start becomes size + 1 and the loop stops.
    // An empty path passes once with an empty element.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == ".") {
            // nothing
        } else if (element == "..") {
            // "a/../b" gives "b", "../../b" stays as it is because a leading ".." is not popped by
            // the next one, and "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(element); // a relative path may climb; a rooted one stops at "/"
            }
        } else {
            parts.push_back(element);
        }
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // A rooted path with nothing left comes out as "/", not ".".
    return out.empty() ? "." : out;
}

Result<const CatalogueFont*> FindFont(const std::string& name) {
    std::string normalized = NormalizeFontName(name);
    // Cleaning comes before the prefix test, so a name that climbs finds nothing: "../arimo" turns
    // into "arimo.ttf", which no longer starts with "fonts/". Files with capitals or hyphens in
    // their names cannot be hit here, because the name is already normalised; they need a table
    // row.
    if (const auto* font = fontAtPath(CleanPath("fonts/" + normalized + ".ttf"))) return font;
    for (const auto& row : kSubstitutions) {
        if (row.key != normalized) continue;
        std::string path = "fonts/" + std::string(row.target) + ".ttf";
        if (const auto* font = fontAtPath(CleanPath(path))) return font;
        // Keys are unique, so once a row has matched without a file there is no point in going on,
        // and the search ends in the error below.
        break;
    }
    return fail("font " + name + " not found in assets");
}

// The view points into the executable's own memory, so the caller has nothing to free. Pass it on
// unchanged if CatalogueFontFor is to recognise it later.
Result<std::string_view> GetFont(const std::string& name) {
    auto font = FindFont(name);
    if (!font) return std::unexpected(font.error());
    return (*font)->bytes;
}

const CatalogueFont* CatalogueFontFor(std::string_view bytes) {
    // Address and length are compared, not content, so no font page is read in; a copy of the same
    // font gives nullptr.
    for (const auto& font : fontArray()) {
        if (font.bytes.data() == bytes.data() && font.bytes.size() == bytes.size()) return &font;
    }
    return nullptr;
}

const CatalogueFont* CatalogueFontByDeflated(std::string_view deflated) {
    for (const auto& font : fontArray()) {
        // Here the content counts, as the caller's data may lie anywhere. The length test comes
        // first so that only a form of equal size is read.
        if (font.deflated.size() == deflated.size() && font.deflated == deflated) return &font;
    }
    return nullptr;
}

void ReleaseFontPages() {
#ifdef __linux__
    // The block is a read-only private mapping of the executable: dropping its pages loses
    // nothing, a later read faults them in again from the file.
    const auto begin = reinterpret_cast<std::uintptr_t>(nuvra_fonts_begin);
    const auto end = reinterpret_cast<std::uintptr_t>(nuvra_fonts_end);
    // madvise needs a page-aligned start, which the block has. Its result is ignored because a
    // failure merely leaves the pages resident.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

void ReleaseFontPages(std::string_view part) {
#ifdef __linux__
    const auto blockBegin = reinterpret_cast<std::uintptr_t>(nuvra_fonts_begin);
    const auto blockEnd = reinterpret_cast<std::uintptr_t>(nuvra_fonts_end);
    const auto partBegin = reinterpret_cast<std::uintptr_t>(part.data());
    const auto partEnd = partBegin + part.size();
    // This test must stay: on private anonymous memory such as the heap, MADV_DONTNEED discards
    // the content and later reads give zeros.
    if (partBegin < blockBegin || partEnd > blockEnd) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so pages shared with neighbouring data stay. With
    // 4096-byte pages, a part from 5000 to 13000 gives 8192 to 12288, one page.
    const std::uintptr_t first = (partBegin + page - 1) / page * page;
    const std::uintptr_t last = partEnd / page * page;
    // A part that covers no whole page can give first above last (5000 to 6000 gives 8192 and
    // 4096), and the unsigned difference would then wrap to a huge length.
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)part;
#endif
}

} // namespace nuvra::assets
