/*
 * Translates between character codes, glyph names, CIDs and Unicode values. Name lookups go
 * through two hash tables built from generated lists, while encodings and CID collections are
 * indexed directly. A failed lookup gives 0 or an empty name rather than an error, so callers must
 * test the result.
 */
#include "fixer/fonts/glyph_tables.h"

#include <cstdio>
#include <unordered_map>

namespace nuvra::fixer::fonts {
namespace {

using NameTable = std::unordered_map<std::string_view, char32_t>;

NameTable buildTable(const data::GlyphNameEntry* entries, std::size_t size) {
    NameTable table;
    table.reserve(size);
    // emplace keeps the first entry when a name occurs twice. The keys are views of the generated
    // strings, which must outlive the table.
    for (std::size_t i = 0; i < size; ++i) table.emplace(entries[i].name, entries[i].unicode);
    return table;
}

// The generated lists as hash tables, built once on first use and only read afterwards.
const NameTable& glyphList() {
    static const NameTable table = buildTable(data::kGlyphList, data::kGlyphListSize);
    return table;
}
const NameTable& dingbatNames() {
    static const NameTable table = buildTable(data::kDingbatNames, data::kDingbatNamesSize);
    return table;
}

// The character of `name` in `table`; 0 when absent.
char32_t lookUp(const NameTable& table, std::string_view name) {
    auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

// Parses `digits` hexadecimal digits (upper case, as the naming rules require); 0 when invalid.
char32_t hexValue(std::string_view digits) {
    char32_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return 0;
        // "20AC" runs through 2, 32 and 522 to 8364, which is 0x20AC.
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

bool isCharacter(char32_t value) {
    // Surrogates (0xD800 to 0xDFFF) are halves of UTF-16 pairs, not characters.
    return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

std::string_view encodingGlyphName(BaseEncoding encoding, int code) {
    if (code < 0 || code > 255) return {};
    const char* name = data::kEncodings[static_cast<int>(encoding)][code];
    // A string_view must not be built from a null pointer.
    return name ? std::string_view(name) : std::string_view();
}

bool isGlyphListName(std::string_view name) {
    return lookUp(glyphList(), name) != 0;
}

char32_t unicodeForGlyphName(std::string_view name) {
    // Requiring dot > 0 keeps ".notdef" whole instead of cutting it to an empty name.
    if (auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    if (char32_t unicode = lookUp(glyphList(), name)) return unicode;
    if (char32_t unicode = lookUp(dingbatNames(), name)) return unicode;
    if (name.size() == 7 && name.starts_with("uni")) {
        char32_t value = hexValue(name.substr(3));
        return isCharacter(value) ? value : 0;
    }
    // Four to six digits may follow the "u": "u1F600" gives 0x1F600.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        char32_t value = hexValue(name.substr(1));
        return isCharacter(value) ? value : 0;
    }
    return 0;
}

std::string glyphNameForUnicode(char32_t unicode) {
    char buffer[16];
    // Padding to four digits lets unicodeForGlyphName read the name back: 0x41 becomes "uni0041".
    if (unicode <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "uni%04X", unsigned(unicode));
    else std::snprintf(buffer, sizeof buffer, "u%05X", unsigned(unicode));
    return buffer;
}

char32_t cidToUnicode(std::string_view ordering, std::uint32_t cid) {
    for (const auto& collection : data::kCidCollections) {
        if (ordering != collection.ordering) continue;
        return cid < collection.size ? collection.unicodes[cid] : 0;
    }
    return 0;
}

} // namespace nuvra::fixer::fonts
