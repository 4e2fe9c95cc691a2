/*
 * Trims and splits UTF-8 text at white space, with one helper that measures the white-space
 * character at either end of a view. The results are views into the caller's text, so that text
 * must outlive them.
 */
#include "fixer/content/lines.h"

#include <array>

namespace nuvra::fixer {
namespace {

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// UTF-8 forms of the non-ASCII Unicode white-space characters.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Byte length of the white-space character that starts `text` (or, with `atEnd`, ends it);
// 0 when there is none.
std::size_t spaceAt(std::string_view text, bool atEnd) {
    // Returning 0 for empty text ends the trimming loops when the text was all white space.
    if (text.empty()) return 0;
    auto c = static_cast<unsigned char>(atEnd ? text.back() : text.front());
    // In UTF-8 a byte below 0x80 is a whole character, so the table is searched only for higher
    // bytes.
    if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
    for (auto s : kUnicodeSpaces)
        if (atEnd ? text.ends_with(s) : text.starts_with(s)) return s.size();
    return 0;
}

} // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    while (std::size_t n = spaceAt(text, false)) text.remove_prefix(n);
    while (std::size_t n = spaceAt(text, true)) text.remove_suffix(n);
    return text;
}

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    std::size_t fieldStart = std::string_view::npos;
    while (i < text.size()) {
        std::size_t space = spaceAt(text.substr(i), false);
        if (space > 0) {
            if (fieldStart != std::string_view::npos) {
                fields.push_back(text.substr(fieldStart, i - fieldStart));
                fieldStart = std::string_view::npos;
            }
            i += space;
        } else {
            if (fieldStart == std::string_view::npos) fieldStart = i;
            // Advancing by single bytes is enough: every table entry starts with a lead byte, so
            // none can match in the middle of a character. For "a", NBSP, "b" the field "a" ends
            // at 1, i jumps by 2 to 3, and "b" is added after the loop.
            ++i;
        }
    }
    if (fieldStart != std::string_view::npos) fields.push_back(text.substr(fieldStart));
    return fields;
}

} // namespace nuvra::fixer
