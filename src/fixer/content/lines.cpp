#include "fixer/content/lines.h"

#include <array>

namespace nuvra::fixer {
namespace {

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// UTF-8 forms of the non-ASCII Unicode white-space characters.
constexpr std::array<std::string_view, 17> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF"};
constexpr std::array<std::string_view, 2> kMoreUnicodeSpaces = {"\xE2\x81\x9F", "\xE3\x80\x80"};

// Byte length of the white-space character that starts `text`, 0 when there is none.
std::size_t spaceAtStart(std::string_view text) {
    if (text.empty()) return 0;
    auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
    for (auto s : kUnicodeSpaces)
        if (text.starts_with(s)) return s.size();
    for (auto s : kMoreUnicodeSpaces)
        if (text.starts_with(s)) return s.size();
    return 0;
}

// Byte length of the white-space character that ends `text`, 0 when there is none.
std::size_t spaceAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    auto c = static_cast<unsigned char>(text.back());
    if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
    for (auto s : kUnicodeSpaces)
        if (text.ends_with(s)) return s.size();
    for (auto s : kMoreUnicodeSpaces)
        if (text.ends_with(s)) return s.size();
    return 0;
}

} // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    while (std::size_t n = spaceAtStart(text)) text.remove_prefix(n);
    while (std::size_t n = spaceAtEnd(text)) text.remove_suffix(n);
    return text;
}

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    std::size_t fieldStart = std::string_view::npos;
    while (i < text.size()) {
        std::size_t space = spaceAtStart(text.substr(i));
        if (space > 0) {
            if (fieldStart != std::string_view::npos) {
                fields.push_back(text.substr(fieldStart, i - fieldStart));
                fieldStart = std::string_view::npos;
            }
            i += space;
        } else {
            if (fieldStart == std::string_view::npos) fieldStart = i;
            ++i;
        }
    }
    if (fieldStart != std::string_view::npos) fields.push_back(text.substr(fieldStart));
    return fields;
}

} // namespace nuvra::fixer
