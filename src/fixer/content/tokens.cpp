#include "fixer/content/tokens.h"

#include <set>

namespace nuvra::fixer {

namespace {

// White space as PDF defines it (NUL included).
bool isPdfWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

} // namespace

std::size_t endOfInlineImageData(std::string_view data, std::size_t at, std::size_t knownLength) {
    if (knownLength && at + knownLength <= data.size()) {
        std::size_t end = at + knownLength;
        while (end < data.size() && isPdfWhite(data[end])) ++end;
        if (data.substr(end, 2) == "EI") return end;
    }
    // The last EI between white space stands in when binary bytes follow every one: the data
    // goes on no further than that, whatever follows it.
    std::size_t last = data.size();
    for (std::size_t pos = data.find("EI", at); pos != std::string_view::npos;
         pos = data.find("EI", pos + 1)) {
        if (pos > at && !isPdfWhite(data[pos - 1])) continue;
        if (pos + 2 < data.size() && !isPdfWhite(data[pos + 2])) continue;
        last = pos;
        bool text = true;
        for (std::size_t i = pos + 2; i < data.size() && i < pos + 34; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c >= 0x80 || (c < 0x20 && !isPdfWhite(static_cast<char>(c)))) {
                text = false;
                break;
            }
        }
        if (text) return pos;
    }
    return last;
}

Object pageResources(Object page) {
    std::set<QPDFObjGen> seen;
    for (Object node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (node.getKey("/Resources").isDictionary())
            return node.getKey("/Resources");
    }
    return Object::newNull();
}

} // namespace nuvra::fixer
