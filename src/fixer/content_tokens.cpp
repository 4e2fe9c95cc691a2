/*
 * Splits content stream data into tokens for a callback, and finds the resources that apply to a
 * page by climbing its /Parent links. The two functions work independently and keep nothing
 * between calls.
 */
#include "fixer/content_tokens.h"

#include <cctype>
#include <set>

namespace nuvra::fixer {
namespace {

bool isDelimiter(char c) {
    // The cast keeps bytes from 0x80 up from reaching isspace() as negative values, for which it
    // is undefined.
    return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' ||
           c == '(' || c == ')' || c == '<' || c == '>' || c == '{' || c == '}' || c == '%';
}

} // namespace

void forEachContentToken(std::string_view data,
                         const std::function<void(std::string_view)> &token) {
    const size_t n = data.size();
    for (size_t i = 0; i < n;) {
        char c = data[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '%') {
            while (i < n && data[i] != '\n' && data[i] != '\r')
                ++i;
        } else if (c == '(') { // literal string, with nesting and escapes
            int depth = 1;
            // The loop's own step passes the byte after a backslash, so an escaped parenthesis
            // leaves the depth alone. In unclosed strings `i` may end past `n`, which the outer
            // loop's test allows for.
            for (++i; i < n && depth > 0; ++i) {
                if (data[i] == '\\')
                    ++i;
                else if (data[i] == '(')
                    ++depth;
                else if (data[i] == ')')
                    --depth;
            }
            token("(");
        } else if (c == '<' && i + 1 < n && data[i + 1] == '<') {
            token("<<");
            i += 2;
        } else if (c == '>' && i + 1 < n && data[i + 1] == '>') {
            token(">>");
            i += 2;
        } else if (c == '<') { // hexadecimal string
            // Without a closing ">" this runs to the end of the data, and the string is still
            // reported.
            while (i < n && data[i] != '>')
                ++i;
            ++i;
            token("(");
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')' || c == '>') {
            token(data.substr(i, 1));
            ++i;
        } else {
            // Starts one byte on because `c` may be the "/" of a name, itself a delimiter: "/A/B"
            // gives two tokens.
            size_t end = i + 1;
            while (end < n && !isDelimiter(data[end]))
                ++end;
            token(data.substr(i, end - i));
            i = end;
        }
    }
}

Object pageResources(Object page) {
    std::set<QPDFObjGen> seen;
    for (Object node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        // Stops when /Parent links form a loop. Direct objects have no number of their own to tell
        // them apart, so they are not recorded.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (node.getKey("/Resources").isDictionary())
            return node.getKey("/Resources");
    }
    return Object::newNull();
}

} // namespace nuvra::fixer
