/*
 * Answers lookups between glyph names, codes, CIDs and characters from the constant tables in
 * `data`. Names resolve through a hash probe shared by the glyph list and the dingbat list, and
 * unicodeForGlyphName falls back to reading the hexadecimal digits in the name itself. Encoding,
 * Macintosh and CID lookups are plain indexing behind a range check. Unknown input gives 0 or an
 * empty view, not an error.
 */
#include "fixer/fonts/encodings/glyph_tables.h"

#include <cstdio>

namespace nuvra::fixer::fonts {
namespace {

// The view points into kNames and is not NUL-terminated, so its length must be respected.
std::string_view nameOf(data::NameRef ref) {
    return {data::kNames + ref.offset, ref.length};
}

// FNV-1a, 32 bits, as the generator hashed the names.
std::uint32_t glyphNameHash(std::string_view name) {
    // The hash must stay identical to the one that filled the slots, or names present in the table
    // would not be found.
    std::uint32_t hash = 0x811C9DC5;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x01000193;
    return hash;
}

// The character of `name` in a generated table; 0 when absent.
char32_t lookUp(const data::GlyphNameEntry* entries, const std::uint16_t* slots,
                std::size_t slotCount, std::string_view name) {
    // Masking replaces a modulo, which holds because the slot count is a power of two. The probe
    // ends at the first empty slot, so the table needs at least one.
    const std::size_t mask = slotCount - 1;
    for (std::size_t at = glyphNameHash(name) & mask; slots[at] != 0; at = (at + 1) & mask) {
        const data::GlyphNameEntry& entry = entries[slots[at] - 1];
        if (nameOf(entry.name) == name) return entry.unicode;
    }
    return 0;
}

char32_t dingbatUnicode(std::string_view name) {
    return lookUp(data::kDingbatNames, data::kDingbatNamesSlots, data::kDingbatNamesSlotCount, name);
}

// Parses `digits` hexadecimal digits (upper case, as the naming rules require); 0 when invalid.
char32_t hexValue(std::string_view digits) {
    char32_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return 0;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// Excludes 0, which means "unknown" here, as well as surrogates and values past U+10FFFF.
bool isCharacter(char32_t value) {
    return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

std::string_view encodingGlyphName(BaseEncoding encoding, int code) {
    if (code < 0 || code > 255) return {};
    // The enumerators index the rows directly, so BaseEncoding and kEncodings must keep the same
    // order.
    return nameOf(data::kEncodings[static_cast<int>(encoding)][code]);
}

char32_t glyphListUnicode(std::string_view name) {
    return lookUp(data::kGlyphList, data::kGlyphListSlots, data::kGlyphListSlotCount, name);
}

bool isGlyphListName(std::string_view name) {
    return glyphListUnicode(name) != 0;
}

char32_t unicodeForGlyphName(std::string_view name) {
    // A period in first place is not a suffix, so ".notdef" is kept whole.
    if (auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    if (char32_t unicode = glyphListUnicode(name)) return unicode;
    if (char32_t unicode = dingbatUnicode(name)) return unicode;
    // "uni20AC" gives U+20AC. The listed names were tried first, so they win over this reading.
    if (name.size() == 7 && name.starts_with("uni")) {
        char32_t value = hexValue(name.substr(3));
        return isCharacter(value) ? value : 0;
    }
    // Four to six digits after the "u": "u1F600" gives U+1F600.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        char32_t value = hexValue(name.substr(1));
        return isCharacter(value) ? value : 0;
    }
    return 0;
}

std::string glyphNameForUnicode(char32_t unicode) {
    char buffer[16];
    // The digit counts are minimums: U+0041 becomes "uni0041", U+1F600 "u1F600" and U+10FFFF
    // "u10FFFF".
    if (unicode <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "uni%04X", unsigned(unicode));
    else std::snprintf(buffer, sizeof buffer, "u%05X", unsigned(unicode));
    return buffer;
}

char32_t cidToUnicode(std::string_view ordering, std::uint32_t cid) {
    for (const auto& collection : data::kCidCollections) {
        if (ordering != collection.ordering) continue;
        // All collections share one array, and `first` is where this one starts. The size check
        // keeps a large CID from reading into the next collection.
        return cid < collection.size ? data::kCidUnicodes[collection.first + cid] : 0;
    }
    return 0;
}

std::string_view macGlyphName(std::uint32_t index) {
    return index < 258 ? nameOf(data::kMacGlyphOrder[index]) : std::string_view();
}

} // namespace nuvra::fixer::fonts
