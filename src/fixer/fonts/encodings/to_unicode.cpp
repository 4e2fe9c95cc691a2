/*
 * Converts between CMap text and a map from code to character. For reading, tokenize reduces the
 * text to hex strings, words and brackets, and parseToUnicode walks those tokens, with the last
 * word seen deciding whether hex strings are bfchar pairs, bfrange triples or ignored. Writing
 * goes straight from the map to bfchar sections. Both directions handle characters above U+FFFF as
 * UTF-16 surrogate pairs.
 */
#include "fixer/fonts/encodings/to_unicode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace nuvra::fixer::fonts {
namespace {

// `text` is empty for the two bracket kinds.
struct Token {
    enum Kind { Hex, Word, ArrayOpen, ArrayClose } kind;
    std::string text; // hex digits, or the word
};

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '<' && i + 1 < text.size() && text[i + 1] != '<') {
            std::size_t end = text.find('>', i);
            // An unterminated string ends the scan, and the tokens found so far are still used.
            if (end == std::string_view::npos) break;
            std::string digits;
            // Whitespace inside the brackets is dropped, so <00 41> and <0041> give the same
            // token.
            for (char d : text.substr(i + 1, end - i - 1))
                if (std::isxdigit(static_cast<unsigned char>(d))) digits += d;
            tokens.push_back({Token::Hex, digits});
            i = end + 1;
        } else if (c == '[' || c == ']') {
            tokens.push_back({c == '[' ? Token::ArrayOpen : Token::ArrayClose, {}});
            ++i;
        } else if (c == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // Slashes and numbers produce no token, so "/CMapName" arrives as the word "CMapName"
            // and the count before "beginbfchar" disappears.
            std::size_t end = i;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
            tokens.push_back({Token::Word, std::string(text.substr(i, end - i))});
            i = end;
        } else {
            ++i;
        }
    }
    return tokens;
}

// Up to eight hexadecimal digits (already checked by the tokenizer) as a number.
std::uint32_t hexNumber(std::string_view digits) {
    std::uint32_t value = 0;
    for (char d : digits.substr(0, 8)) {
        // Setting bit 0x20 turns upper case letters into lower case, so one subtraction serves
        // both.
        int digit = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The first character of a UTF-16BE hex string; 0 when empty or malformed.
char32_t firstCharacter(std::string_view digits) {
    // Short strings are read as a plain number: <41> gives U+0041.
    if (digits.size() < 4) return digits.empty() ? 0 : hexNumber(digits);
    char32_t high = hexNumber(digits.substr(0, 4));
    if (high >= 0xD800 && high <= 0xDBFF && digits.size() >= 8) {
        char32_t low = hexNumber(digits.substr(4, 4));
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
    return high;
}

// The reverse of firstCharacter for a single character: U+1F600 leaves v = 0xF600, written as
// "D83DDE00".
void appendUtf16(std::string& out, char32_t c) {
    char buffer[16];
    if (c >= 0x10000) {
        char32_t v = c - 0x10000;
        std::snprintf(buffer, sizeof buffer, "%04X%04X", unsigned(0xD800 + (v >> 10)),
                      unsigned(0xDC00 + (v & 0x3FF)));
    } else {
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
    }
    out += buffer;
}

} // namespace

CodeUnicodeMap parseToUnicode(std::string_view cmap) {
    CodeUnicodeMap map;
    std::vector<Token> tokens = tokenize(cmap);
    enum { None, Char, Range } section = None;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Word) {
            // Any other word, such as "endbfchar", closes the section, so hex strings outside the
            // two sections, like the codespace bounds, are not taken for mappings.
            section = t.text == "beginbfchar" ? Char : t.text == "beginbfrange" ? Range : None;
            continue;
        }
        if (section == Char && t.kind == Token::Hex && i + 1 < tokens.size() &&
            tokens[i + 1].kind == Token::Hex) {
            // A code listed twice keeps its last mapping.
            map[hexNumber(t.text)] = firstCharacter(tokens[i + 1].text);
            ++i;
        } else if (section == Range && t.kind == Token::Hex && i + 2 < tokens.size() &&
                   tokens[i + 1].kind == Token::Hex) {
            std::uint32_t low = hexNumber(t.text), high = hexNumber(tokens[i + 1].text);
            // Limits a range to 65536 codes, so that a malformed one cannot fill the map with
            // billions of entries. Testing the order first keeps the unsigned subtraction from
            // wrapping.
            if (high < low || high - low > 0xFFFF) {
                i += 2;
                continue;
            }
            if (tokens[i + 2].kind == Token::Hex) {
                char32_t first = firstCharacter(tokens[i + 2].text);
                // <0041> <0043> <0061> maps 0x41, 0x42 and 0x43 to U+0061, U+0062 and U+0063.
                for (std::uint32_t code = low; code <= high; ++code) map[code] = first + (code - low);
                i += 2;
            } else if (tokens[i + 2].kind == Token::ArrayOpen) {
                std::size_t j = i + 3;
                // The array gives one string per code. Strings beyond `high` are stepped over
                // without being stored.
                for (std::uint32_t code = low; j < tokens.size() && tokens[j].kind == Token::Hex; ++j, ++code)
                    if (code <= high) map[code] = firstCharacter(tokens[j].text);
                // `j` is at the closing bracket, which the loop's own increment then passes.
                i = j;
            }
        }
    }
    return map;
}

// The codes must fit in `codeBytes`: the formats below set a minimum number of digits and do not
// cut off larger values. An empty map gives a CMap without bfchar sections.
std::string writeToUnicode(const CodeUnicodeMap& map, int codeBytes) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
    out += codeBytes == 1 ? "<00> <FF>\n" : "<0000> <FFFF>\n";
    out += "endcodespacerange\n";
    std::vector<std::pair<std::uint32_t, char32_t>> entries(map.begin(), map.end());
    const char* codeFormat = codeBytes == 1 ? "<%02X> <" : "<%04X> <";
    // A section may hold at most 100 entries, so 250 codes are written as sections of 100, 100 and
    // 50.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        std::size_t count = std::min<std::size_t>(100, entries.size() - start);
        out += std::to_string(count) + " beginbfchar\n";
        for (std::size_t k = start; k < start + count; ++k) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, codeFormat, unsigned(entries[k].first));
            out += buffer;
            appendUtf16(out, entries[k].second);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

} // namespace nuvra::fixer::fonts
