/*
 * Turns character codes into glyph indices through several cmap readers built over one font
 * program. glyphFor is the entry: a non-symbolic font goes straight to glyphForName, while a
 * symbolic one tries the symbol and Macintosh maps first. Glyph 0 stands for "not found" at each
 * step, so a lookup that yields 0 falls through to the next source. The last source is
 * postGlyphNames, whose result is parsed on the first miss and kept in m_postNames.
 */
#include "fixer/fonts/programs/truetype_codes.h"

#include "fixer/fonts/programs/ttf_metrics.h"

namespace nuvra::fixer::fonts {
namespace {

// A read past the end gives 0.
std::uint32_t be16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The code of glyph name `name` in the Macintosh Roman encoding; -1 when it has none.
int macRomanCode(std::string_view name) {
    for (int code = 0; code < 256; ++code)
        if (encodingGlyphName(BaseEncoding::MacRoman, code) == name) return code;
    return -1;
}

} // namespace

std::unordered_map<std::string, std::uint32_t> postGlyphNames(std::string_view program) {
    std::unordered_map<std::string, std::uint32_t> names;
    const std::string_view post = sfntTable(program, "post");
    if (post.size() < 32) return names;
    const std::uint32_t version = be16(post, 0) << 16 | be16(post, 2);
    if (version == 0x00010000) {
        // Format 1 stores no names of its own: glyph n has the nth standard Macintosh name.
        for (std::uint32_t glyph = 0; glyph < 258; ++glyph)
            names.emplace(std::string(macGlyphName(glyph)), glyph);
        return names;
    }
    if (version != 0x00020000 || post.size() < 34) return names;
    const std::uint32_t glyphs = be16(post, 32);
    // One 16-bit index per glyph follows the count, then the length-prefixed names: with 3 glyphs
    // the names start at byte 40.
    std::size_t at = 34 + 2 * std::size_t{glyphs};
    if (at > post.size()) return names;
    // The names past the standard ones, in order.
    std::vector<std::string_view> own;
    while (at < post.size()) {
        const std::size_t length = static_cast<unsigned char>(post[at]);
        // A name cut off by the end of the table ends the list; those before it are kept.
        if (at + 1 + length > post.size()) break;
        own.push_back(post.substr(at + 1, length));
        at += 1 + length;
    }
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        const std::uint32_t index = be16(post, 34 + 2 * std::size_t{glyph});
        // Index 260 picks own[2]. An index past the list gives an empty name, and that glyph is
        // left out.
        std::string_view name = index < 258 ? macGlyphName(index)
                                : index - 258 < own.size() ? own[index - 258]
                                                           : std::string_view();
        if (!name.empty()) names.emplace(std::string(name), glyph);
    }
    return names;
}

// Keeps a reference to `names`, so that object must live as long as this one.
TrueTypeCodes::TrueTypeCodes(std::string_view program, bool symbolic, const CodeNames& names)
    : m_symbolic(symbolic), m_names(names), m_program(program), m_unicode(program),
      m_windowsUnicode(program, CmapKind::WindowsUnicode),
      m_windowsSymbol(program, CmapKind::WindowsSymbol), m_macRoman(program, CmapKind::MacRoman) {}

std::uint32_t TrueTypeCodes::glyphForName(const std::string& name) const {
    if (name.empty() || name == ".notdef") return 0;
    std::uint32_t glyph = 0;
    // The general Unicode map stands in only when there is no (3,1) map, not when that map lacks
    // the name.
    if (m_windowsUnicode.hasMap()) {
        const char32_t unicode = unicodeForGlyphName(name);
        if (unicode != 0) glyph = m_windowsUnicode.glyphFor(unicode);
    } else if (m_unicode.hasMap()) {
        const char32_t unicode = unicodeForGlyphName(name);
        if (unicode != 0) glyph = m_unicode.glyphFor(unicode);
    }
    if (glyph == 0 && m_macRoman.hasMap()) {
        const int code = macRomanCode(name);
        if (code >= 0) glyph = m_macRoman.glyphFor(static_cast<char32_t>(code));
    }
    if (glyph == 0) {
        // An empty result is stored too, so the table is parsed once at most.
        if (!m_postNames) m_postNames = postGlyphNames(m_program);
        auto found = m_postNames->find(name);
        if (found != m_postNames->end()) glyph = found->second;
    }
    return glyph;
}

std::uint32_t TrueTypeCodes::glyphFor(int code) const {
    if (code < 0 || code > 255) return 0;
    if (!m_symbolic) return glyphForName(m_names[static_cast<std::size_t>(code)]);
    std::uint32_t glyph = 0;
    if (m_windowsSymbol.hasMap()) {
        // Code 0x41 is tried as 0x41, 0xF041, 0xF141 and 0xF241; the first nonzero glyph wins.
        for (char32_t offset : {0x0000, 0xF000, 0xF100, 0xF200}) {
            glyph = m_windowsSymbol.glyphFor(offset + static_cast<char32_t>(code));
            if (glyph != 0) break;
        }
    }
    if (glyph == 0 && m_macRoman.hasMap()) glyph = m_macRoman.glyphFor(static_cast<char32_t>(code));
    // Fonts flagged symbolic that have only a Unicode map are read through their names.
    if (glyph == 0 && !m_windowsSymbol.hasMap()) glyph = glyphForName(m_names[static_cast<std::size_t>(code)]);
    return glyph;
}

} // namespace nuvra::fixer::fonts
