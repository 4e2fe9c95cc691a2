#pragma once
// The Unicode map and advance widths of a TrueType/OpenType file, read straight from its bytes for
// each character asked: no font library, no table built up front and nothing to free, so asking
// a few hundred characters of a catalogue font costs next to nothing in a short run.

#include <cstdint>
#include <string_view>
#include <vector>

namespace nuvra::fixer::fonts {

// The character maps a PDF reader applies to the codes of a simple TrueType font.
enum class CmapKind {
    Unicode,        // the Unicode map as FreeType selects it (below)
    WindowsUnicode, // (3,1) alone
    WindowsSymbol,  // (3,0): codes or U+F0xx private-use characters
    MacRoman,       // (1,0): single-byte codes
};

class FontGlyphs {
public:
    // A reader with no glyphs.
    FontGlyphs() = default;
    // The file's Unicode cmap subtable (UCS-4 preferred over UCS-2, the last of each kind, as
    // FreeType selects it; formats 4 and 12, the ones Unicode maps use) and its hmtx table. A file
    // whose tables cannot be read has no glyphs. `fontBytes` must outlive the reader.
    explicit FontGlyphs(std::string_view fontBytes);
    // The same over the (last) subtable of `kind`; formats 0, 4, 6 and 12 are read.
    FontGlyphs(std::string_view fontBytes, CmapKind kind);

    // Number of glyphs of the program (maxp); 0 when it cannot be read.
    std::uint32_t glyphCount() const { return numGlyphs_; }
    // True when the program's advances can be read (head, maxp and a whole hmtx table).
    bool hasMetrics() const { return numGlyphs_ != 0 && longMetrics_ != 0; }
    // True when the chosen subtable was found and can be read.
    bool hasMap() const { return entries_ != 0; }

    // The glyph `unicode` maps to; 0 when none, or when the map points past the font's glyphs.
    std::uint32_t glyphFor(char32_t unicode) const;
    // The advance of `glyph` in 1000 units per em, as in /Widths (glyphs past the long metrics
    // take the last one); 0 past the font's glyphs or without a whole hmtx table.
    std::int64_t widthOf(std::uint32_t glyph) const;

private:
    // Big-endian reads: 0 past the end of the file; the raw ones unchecked.
    std::uint32_t u16(std::uint64_t at) const;
    std::uint32_t u32(std::uint64_t at) const;
    std::uint32_t rawU16(std::uint64_t at) const;
    std::uint32_t rawU32(std::uint64_t at) const;
    // Segments (format 4) or groups (format 12) of the subtable at `at` when they all lie in the
    // cmap table; 0 for any other subtable.
    std::uint32_t entryCount(std::uint64_t at) const;
    std::uint32_t glyphInSubtable(char32_t unicode) const;

    std::string_view bytes_;
    std::uint64_t cmapEnd_ = 0;  // end of the cmap table, bounding every read of the subtable
    std::uint64_t subtable_ = 0; // offset of the chosen subtable in the file
    std::uint32_t format_ = 0;   // 0, 4, 6 or 12
    std::uint32_t entries_ = 0;  // its segments or groups; 0: no Unicode map
    std::uint32_t numGlyphs_ = 0;
    std::uint64_t hmtx_ = 0;
    std::uint32_t longMetrics_ = 0; // 0: no whole hmtx table
    std::uint32_t unitsPerEm_ = 0;
};

// One encoding record of a cmap table: the platform and encoding its subtable is for.
struct CmapEncoding {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    bool operator==(const CmapEncoding&) const = default;
};
// The encoding records of the file's cmap table, in order; empty when it has none (or no cmap
// table that can be read).
std::vector<CmapEncoding> cmapEncodings(std::string_view fontBytes);

} // namespace nuvra::fixer::fonts
