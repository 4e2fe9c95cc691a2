/*
 * Answers character-to-glyph and glyph-to-width questions by reading a font's big-endian tables in
 * place. The constructor finds the tables, picks one cmap subtable and records its offset, format
 * and entry count; whatever it cannot use leaves its fields at zero. Lookups take those zeros to
 * mean no map or no metrics, and otherwise rely on the constructor's bounds checks to search with
 * unchecked reads. A separate function lists the cmap's encoding records without choosing among
 * them.
 */
#include "fixer/fonts/programs/font_glyphs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fixer/fonts/programs/ttf_metrics.h"

namespace nuvra::fixer::fonts {
namespace {

// The subtable kinds FreeType gives the Unicode encoding, and the two it reads as UCS-4.
bool isUnicodeSubtable(std::uint32_t platform, std::uint32_t encoding) {
    // Platform 0 encoding 5 holds variation sequences, not a plain character map.
    return (platform == 0 && encoding != 5) || (platform == 3 && (encoding == 1 || encoding == 10));
}
bool isUcs4Subtable(std::uint32_t platform, std::uint32_t encoding) {
    return (platform == 3 && encoding == 10) || (platform == 0 && encoding == 4);
}
bool isSubtableOf(CmapKind kind, std::uint32_t platform, std::uint32_t encoding) {
    switch (kind) {
    case CmapKind::Unicode: return isUnicodeSubtable(platform, encoding);
    case CmapKind::WindowsUnicode: return platform == 3 && encoding == 1;
    case CmapKind::WindowsSymbol: return platform == 3 && encoding == 0;
    case CmapKind::MacRoman: return platform == 1 && encoding == 0;
    }
    return false;
}

} // namespace

std::uint32_t FontGlyphs::u16(std::uint64_t at) const {
    if (at + 2 > bytes_.size()) return 0;
    return rawU16(at);
}

std::uint32_t FontGlyphs::u32(std::uint64_t at) const {
    // Each half is checked on its own, so a read that straddles the end of the file keeps its high
    // half and gets 0 for the low one.
    return u16(at) << 16 | u16(at + 2);
}

std::uint32_t FontGlyphs::rawU16(std::uint64_t at) const {
    std::uint16_t value;
    // Copied because a table offset taken from the file may not be aligned for a direct load.
    std::memcpy(&value, bytes_.data() + at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    return value;
}

std::uint32_t FontGlyphs::rawU32(std::uint64_t at) const {
    std::uint32_t value;
    std::memcpy(&value, bytes_.data() + at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    return value;
}

std::uint32_t FontGlyphs::entryCount(std::uint64_t at) const {
    // Formats 0 and 6 are tested before the 16-byte minimum below, since a format 6 subtable with
    // one glyph takes only 12 bytes.
    if (at + 6 <= cmapEnd_ && u16(at) == 0) return at + 6 + 256 <= cmapEnd_ ? 256 : 0;
    if (at + 10 <= cmapEnd_ && u16(at) == 6) {
        const std::uint64_t count = u16(at + 8);
        return at + 10 + 2 * count <= cmapEnd_ ? static_cast<std::uint32_t>(count) : 0;
    }
    if (at + 16 > cmapEnd_) return 0;
    if (u16(at) == 4) {
        // Four arrays of segCount entries and a reserved word after the 14-byte header.
        const std::uint64_t segments = u16(at + 6) / 2;
        return at + 16 + 8 * segments <= cmapEnd_ ? static_cast<std::uint32_t>(segments) : 0;
    }
    if (u16(at) == 12) {
        const std::uint64_t groups = u32(at + 12);
        // The 16-byte check above keeps this subtraction from wrapping. With 40 bytes from `at` to
        // the end of the table, (40 - 16) / 12 allows 2 groups.
        return groups <= (cmapEnd_ - at - 16) / 12 ? static_cast<std::uint32_t>(groups) : 0;
    }
    return 0;
}

FontGlyphs::FontGlyphs(std::string_view fontBytes) : FontGlyphs(fontBytes, CmapKind::Unicode) {}

FontGlyphs::FontGlyphs(std::string_view fontBytes, CmapKind kind) : bytes_(fontBytes) {
    // Where a (non-empty) table lies in the file: the reads below take offsets into bytes_.
    auto offsetOf = [&](std::string_view table) {
        return static_cast<std::uint64_t>(table.data() - bytes_.data());
    };
    const std::string_view head = sfntTable(bytes_, "head"), maxp = sfntTable(bytes_, "maxp");
    if (head.size() < 54 || maxp.size() < 6) return;
    unitsPerEm_ = u16(offsetOf(head) + 18);
    numGlyphs_ = u16(offsetOf(maxp) + 4);
    // Returning here leaves entries_ and longMetrics_ at 0, so both lookups answer 0.
    if (unitsPerEm_ == 0 || numGlyphs_ == 0) return;

    const std::string_view hhea = sfntTable(bytes_, "hhea"), hmtx = sfntTable(bytes_, "hmtx");
    if (hhea.size() >= 36) {
        const std::uint32_t longMetrics = u16(offsetOf(hhea) + 34);
        // A long metric takes 4 bytes, advance first, so 3 of them need an hmtx of at least 12
        // bytes.
        if (longMetrics > 0 && 4 * std::uint64_t{longMetrics} <= hmtx.size()) {
            hmtx_ = offsetOf(hmtx);
            longMetrics_ = longMetrics;
        }
    }

    const std::string_view cmapTable = sfntTable(bytes_, "cmap");
    if (cmapTable.size() < 4) return;
    const std::uint64_t cmap = offsetOf(cmapTable);
    cmapEnd_ = cmap + cmapTable.size();
    const std::uint64_t records = u16(cmap + 2);
    // A later match overwrites an earlier one, so the last wins. For kinds other than Unicode,
    // ucs4 stays 0 and ucs2 holds the match.
    std::uint64_t ucs2 = 0, ucs4 = 0;
    for (std::uint64_t i = 0; i < records && cmap + 4 + 8 * i + 8 <= cmapEnd_; ++i) {
        const std::uint64_t record = cmap + 4 + 8 * i;
        const std::uint32_t platform = u16(record), encoding = u16(record + 2);
        const std::uint64_t at = cmap + u32(record + 4);
        // Skipping unreadable subtables here keeps a damaged record from replacing a good one
        // found earlier.
        if (!isSubtableOf(kind, platform, encoding) || entryCount(at) == 0) continue;
        const std::uint32_t format = u16(at);
        // Only the Unicode maps are read in the formats for characters past one byte or the BMP.
        if (kind == CmapKind::Unicode && format != 4 && format != 12) continue;
        (kind == CmapKind::Unicode && isUcs4Subtable(platform, encoding) ? ucs4 : ucs2) = at;
    }
    subtable_ = ucs4 != 0 ? ucs4 : ucs2;
    if (subtable_ == 0) return;
    format_ = u16(subtable_);
    entries_ = entryCount(subtable_);
}

std::uint32_t FontGlyphs::glyphFor(char32_t unicode) const {
    if (entries_ == 0) return 0;
    const std::uint32_t glyph = glyphInSubtable(unicode);
    return glyph < numGlyphs_ ? glyph : 0;
}

// Both formats are binary searches over entries sorted by their last character; the arrays were
// checked to lie inside the cmap table when the subtable was chosen.
std::uint32_t FontGlyphs::glyphInSubtable(char32_t unicode) const {
    const std::uint64_t code = unicode;
    if (format_ == 0) // one byte per code, inside the cmap table as checked
        return code < 256 ? static_cast<unsigned char>(bytes_[subtable_ + 6 + code]) : 0;
    if (format_ == 6) {
        const std::uint64_t first = u16(subtable_ + 6);
        // The first test must come first, as the unsigned subtraction would wrap. With first 32
        // and 95 entries, code 65 reads index 33 and code 127 gives 0.
        if (code < first || code - first >= entries_) return 0;
        return u16(subtable_ + 10 + 2 * (code - first));
    }
    if (format_ == 4) { // segments of the BMP
        if (code > 0xFFFF) return 0;
        // The extra 2 skips the reserved word after the end codes. With 2 segments the arrays
        // start at 14, 20, 24 and 28 from the subtable.
        const std::uint64_t ends = subtable_ + 14, starts = ends + 2 * entries_ + 2;
        const std::uint64_t deltas = starts + 2 * entries_, rangeOffsets = deltas + 2 * entries_;
        std::uint64_t low = 0, high = entries_; // first segment ending at or after `code`
        // Segments before `low` end before the code; those from `high` on end at or after it.
        while (low < high) {
            const std::uint64_t mid = (low + high) / 2;
            if (rawU16(ends + 2 * mid) < code)
                low = mid + 1;
            else
                high = mid;
        }
        if (low == entries_) return 0;
        const std::uint64_t start = rawU16(starts + 2 * low);
        // The code falls in a gap between two segments.
        if (code < start) return 0;
        const std::uint32_t delta = rawU16(deltas + 2 * low);
        const std::uint64_t rangeOffset = rawU16(rangeOffsets + 2 * low);
        // The sum wraps at 16 bits, which lets a delta act as a negative one: code 65 with delta
        // 65500 gives glyph 29.
        if (rangeOffset == 0) return (static_cast<std::uint32_t>(code) + delta) & 0xFFFF;
        if (rangeOffset == 0xFFFF) return 0; // broken fonts use it for "no glyph"
        // The range offset counts in bytes from its own position in the array, not from the start
        // of the subtable.
        const std::uint64_t entry = rangeOffsets + 2 * low + rangeOffset + 2 * (code - start);
        // entryCount covered only the four segment arrays; the glyph numbers reached here lie
        // wherever the font says, so they need their own check before the raw read.
        if (entry + 2 > cmapEnd_) return 0;
        const std::uint32_t glyph = rawU16(entry);
        // A stored 0 means no glyph and must not have the delta added, or it would become a real
        // glyph number.
        return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    // Format 12: groups of consecutive characters onto consecutive glyphs.
    const std::uint64_t groups = subtable_ + 16;
    std::uint64_t low = 0, high = entries_; // first group ending at or after `code`
    while (low < high) {
        const std::uint64_t mid = (low + high) / 2;
        // A group is 12 bytes: first character, last character, first glyph.
        if (rawU32(groups + 12 * mid + 4) < code)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == entries_) return 0;
    const std::uint64_t group = groups + 12 * low;
    const std::uint64_t start = rawU32(group);
    if (code < start) return 0;
    // Summed in 64 bits, so an oversized result is rejected below instead of wrapping round to a
    // small, valid-looking glyph.
    const std::uint64_t glyph = rawU32(group + 8) + (code - start);
    return glyph <= 0xFFFFFFFF ? static_cast<std::uint32_t>(glyph) : 0;
}

std::int64_t FontGlyphs::widthOf(std::uint32_t glyph) const {
    if (glyph >= numGlyphs_ || longMetrics_ == 0) return 0;
    // With 3 long metrics, glyph 10 reads entry 2. The test above rules out 0 long metrics, where
    // the subtraction would wrap.
    const std::uint64_t metric = std::min(glyph, longMetrics_ - 1);
    return advanceToThousand(u16(hmtx_ + 4 * metric), unitsPerEm_);
}

std::vector<CmapEncoding> cmapEncodings(std::string_view fontBytes) {
    std::vector<CmapEncoding> found;
    const std::string_view cmap = sfntTable(fontBytes, "cmap");
    if (cmap.size() < 4) return found;
    // Unchecked: the size test above covers the record count, and the loop condition covers each
    // whole record.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(cmap[at]) << 8 |
                                          static_cast<unsigned char>(cmap[at + 1]));
    };
    const std::size_t records = u16(2);
    // A record count larger than the table stops at the last whole record. Subtables are not
    // looked at, so a listed encoding may still have an unreadable one.
    for (std::size_t i = 0; i < records && 4 + 8 * i + 8 <= cmap.size(); ++i)
        found.push_back({u16(4 + 8 * i), u16(4 + 8 * i + 2)});
    return found;
}

} // namespace nuvra::fixer::fonts
