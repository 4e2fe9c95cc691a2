/*
 * Turns the raw text of content stream tokens into what it stands for: the kind of a word, and the
 * bytes of names and strings. The functions share no state, so callers may use them in any order.
 * String functions expect the delimiters in the text. Decoding a hexadecimal string skips bytes
 * that are no digits, so only hexStringFault tells whether a stray one is there.
 */
#include "fixer/content/token_values.h"

#include "fixer/content/tokens.h"

namespace nuvra::fixer {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhite(char c) {
    return content_lexer::classOf(c) == content_lexer::kWhite;
}

} // namespace

// Counts the digits on each side of the point and needs one in total: "-.5" (0 and 1) and "4." (1
// and 0) are reals, "." and "+" are operators. "1e5" stops at the "e" and is an operator too, as
// is an empty word.
WordKind wordKind(std::string_view word) {
    if (word == "true" || word == "false") return WordKind::Boolean;
    if (word == "null") return WordKind::Null;
    std::size_t i = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    std::size_t before = 0, after = 0;
    while (i < word.size() && isDigit(word[i])) {
        ++i;
        ++before;
    }
    if (i == word.size()) return before > 0 ? WordKind::Integer : WordKind::Operator;
    if (word[i] != '.') return WordKind::Operator;
    for (++i; i < word.size() && isDigit(word[i]); ++i)
        ++after;
    if (i != word.size() || before + after == 0) return WordKind::Operator;
    return WordKind::Real;
}

std::optional<std::string> nameValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '#') {
            out += raw[i];
            continue;
        }
        const int high = i + 1 < raw.size() ? hexDigitValue(raw[i + 1]) : -1;
        const int low = i + 2 < raw.size() ? hexDigitValue(raw[i + 2]) : -1;
        // Only the "#" is used up here, so the byte after it is read on its own: "/##41" gives a
        // NUL byte, then "A".
        if (high < 0) {
            out += '\0';
        } else if (low < 0) {
            out += '\0';
            out += raw[++i];
        } else if (high == 0 && low == 0) {
            // A decoded NUL byte could not be told from the mark for a lone "#", so the whole name
            // is refused.
            return std::nullopt;
        } else {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

std::string viewerNameValue(std::string_view raw) {
    if (raw.find('#') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && hexDigitValue(raw[i + 1]) >= 0 &&
            hexDigitValue(raw[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(raw[i + 1]) * 16 + hexDigitValue(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

std::string literalStringValue(std::string_view raw) {
    const std::size_t end = raw.size() > 1 && raw.back() == ')' ? raw.size() - 1 : raw.size();
    std::string out;
    out.reserve(end);
    for (std::size_t i = 1; i < end; ++i) {
        char c = raw[i];
        if (c == '\r') { // an end of line is one line feed
            if (i + 1 < end && raw[i + 1] == '\n') ++i;
            out += '\n';
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash with nothing after it adds no byte.
        if (++i >= end) break;
        c = raw[i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r': // a line continuation: no byte
            // Both bytes of a CR LF pair go, or the line feed would be read next as a line end of
            // its own.
            if (i + 1 < end && raw[i + 1] == '\n') ++i;
            break;
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int code = c - '0';
                // At most two more octal digits join the first: "\0534" gives 053 (43, a "+") and
                // leaves "4" as a plain byte.
                for (int k = 0; k < 2 && i + 1 < end && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++k)
                    code = code * 8 + (raw[++i] - '0');
                out += static_cast<char>(code & 0xFF); // high-order overflow is ignored
            } else {
                out += c; // the backslash before any other byte is ignored
            }
        }
    }
    return out;
}

// A digit waits in `high` until its partner comes, whatever lies between: "<4 1 7>" gives 0x41,
// then 0x70 for the unpaired 7.
std::string hexStringValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() / 2 + 1);
    int high = -1;
    for (char c : raw) {
        const int digit = hexDigitValue(c);
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            out += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    if (high >= 0) out += static_cast<char>(high * 16);
    return out;
}

std::size_t hexStringBytes(std::string_view raw) {
    std::size_t digits = 0;
    for (char c : raw) digits += hexDigitValue(c) >= 0;
    // Rounds up for an odd last digit, as hexStringValue does: 3 digits make 2 bytes.
    return (digits + 1) / 2;
}

std::size_t hexStringFault(std::string_view raw) {
    // Starts past the opening "<", which would count as a fault itself: "<41G2>" gives 3.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '>') return std::string_view::npos;
        if (hexDigitValue(c) < 0 && !isWhite(c)) return i;
    }
    return std::string_view::npos;
}

} // namespace nuvra::fixer
