#pragma once
// How a PDF reader finds the glyph of each code of an embedded simple TrueType font: a
// non-symbolic font through the glyph name its encoding gives the code (the (3,1) Unicode map,
// then the (1,0) Macintosh map, then the names of the 'post' table), a symbolic one through the
// (3,0) map (the code, or U+F000 + code...) and then the (1,0) map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/programs/font_glyphs.h"

namespace nuvra::fixer::fonts {

class TrueTypeCodes {
public:
    // `names` are the glyph names of the codes (used for a non-symbolic font). `program` must
    // outlive the reader.
    TrueTypeCodes(std::string_view program, bool symbolic, const CodeNames& names);

    // The glyph `code` selects; 0 when it selects none (the reader then draws .notdef).
    std::uint32_t glyphFor(int code) const;
    // The advance of `glyph` in 1000 units per em, as /Widths give it.
    std::int64_t widthOf(std::uint32_t glyph) const { return m_unicode.widthOf(glyph); }
    // True when the program's advances can be read.
    bool hasMetrics() const { return m_unicode.hasMetrics(); }
    // True when the program has a (3,1) Microsoft Unicode map.
    bool hasWindowsUnicode() const { return m_windowsUnicode.hasMap(); }

private:
    std::uint32_t glyphForName(const std::string& name) const;

    bool m_symbolic;
    const CodeNames& m_names;
    std::string_view m_program;
    FontGlyphs m_unicode, m_windowsUnicode, m_windowsSymbol, m_macRoman;
    // Name -> first glyph so named: read only when a name is found in none of the maps.
    mutable std::optional<std::unordered_map<std::string, std::uint32_t>> m_postNames;
};

// The glyph names of a 'post' table (formats 1 and 2), name -> first glyph; empty otherwise.
std::unordered_map<std::string, std::uint32_t> postGlyphNames(std::string_view program);

} // namespace nuvra::fixer::fonts
