#pragma once
// Content read line by line, for the passes that judge or mark whole lines of a content stream
// (the .notdef text scan, the artifact wrapping) rather than tokens.

#include <string_view>
#include <vector>

namespace nuvra::fixer {

// `text` without leading and trailing white space: ASCII space, tab, CR, LF, VT, FF and the
// Unicode space characters (NEL, NBSP, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) in UTF-8.
std::string_view trimWhiteSpace(std::string_view text);

// `text` split at runs of the same white space; no empty fields.
std::vector<std::string_view> splitFields(std::string_view text);

// Calls `onLine` for every piece of `content` cut at line feeds. A final line feed ends the last
// line without starting an empty one; empty content gives no line.
// `onLine` returns false to stop early.
template <class OnLine> void forEachLine(std::string_view content, OnLine&& onLine) {
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        if (!onLine(content.substr(start, end - start))) return;
        start = end + 1;
    }
}

} // namespace nuvra::fixer
