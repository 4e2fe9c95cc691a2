#include "fixer/fonts/glyph_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nuvra::fixer::fonts {
namespace {

const data::GlyphNameEntry* findName(const data::GlyphNameEntry* table, std::size_t size,
                                     std::string_view name) {
    const data::GlyphNameEntry* end = table + size;
    const data::GlyphNameEntry* found =
        std::lower_bound(table, end, name, [](const data::GlyphNameEntry& entry, std::string_view n) {
            return std::string_view(entry.name) < n;
        });
    return found != end && std::string_view(found->name) == name ? found : nullptr;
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

bool isCharacter(char32_t value) {
    return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

std::string_view encodingGlyphName(BaseEncoding encoding, int code) {
    if (code < 0 || code > 255) return {};
    const char* name = data::kEncodings[static_cast<int>(encoding)][code];
    return name ? std::string_view(name) : std::string_view();
}

bool isGlyphListName(std::string_view name) {
    return findName(data::kGlyphList, data::kGlyphListSize, name) != nullptr;
}

char32_t unicodeForGlyphName(std::string_view name) {
    if (auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    if (const auto* entry = findName(data::kGlyphList, data::kGlyphListSize, name)) return entry->unicode;
    if (const auto* entry = findName(data::kDingbatNames, data::kDingbatNamesSize, name))
        return entry->unicode;
    if (name.size() == 7 && name.starts_with("uni")) {
        char32_t value = hexValue(name.substr(3));
        return isCharacter(value) ? value : 0;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        char32_t value = hexValue(name.substr(1));
        return isCharacter(value) ? value : 0;
    }
    return 0;
}

std::string glyphNameForUnicode(char32_t unicode) {
    char buffer[16];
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
