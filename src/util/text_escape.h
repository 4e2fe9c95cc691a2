#pragma once
// Text from files and paths shown on one line: control characters are written as visible
// escapes, so that a name holding a line break cannot start a line of its own (a forged log
// line or result line).

#include <cstdio>
#include <string>
#include <string_view>

namespace nuvra::util {

// `text` with line feed, carriage return and tab as \n, \r, \t and every other byte below
// 0x20, and 0x7f, as \xNN. Everything else (backslashes of Windows paths, UTF-8) is unchanged.
inline std::string escapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

} // namespace nuvra::util
