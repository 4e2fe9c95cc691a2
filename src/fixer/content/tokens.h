#pragma once
// A light look at content streams: their tokens outside strings and comments, without parsing
// operands. Enough to tell which operators and names a content stream uses. The scanner is a
// template so that the per-token callback is inlined: no allocation and no indirect call per
// token, which matters since every page's content goes through it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// One token of a content stream, pointing into the scanned data.
struct ContentToken {
    enum class Kind : std::uint8_t {
        Word,       // an operator, a number, true/false/null: a run of regular characters
        Name,       // "/Im1", slash included
        String,     // a literal string, parentheses included
        HexString,  // "<...>"
        ArrayOpen,  // "["
        ArrayClose, // "]"
        DictOpen,   // "<<"
        DictClose,  // ">>"
        Stray,      // a lone ")", ">", "{" or "}"
        Space,      // a run of white space (delivered only by scanContentWithLayout)
        Comment,    // "%" up to the end of its line (delivered only by scanContentWithLayout)
    };
    Kind kind;
    std::string_view text;
    // A string the data ends inside (its text runs to the end of the data).
    bool open = false;
};

// The value of a hexadecimal digit, -1 for any other byte.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An operator of up to three bytes packed into one integer (bytes in order, then the length), so
// that looking one up compares integers; 0 for a longer word.
constexpr std::uint32_t packOperator(std::string_view op) {
    if (op.empty() || op.size() > 3) return 0;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 3; ++i)
        code = code << 8 | (i < op.size() ? static_cast<unsigned char>(op[i]) : 0u);
    return code << 8 | static_cast<std::uint32_t>(op.size());
}

namespace content_lexer {

// White space is PDF's (NUL included) and the vertical tab, which readers take for white space
// as well; every other byte that is neither white nor a delimiter is a regular character.
enum CharClass : std::uint8_t { kRegular = 0, kWhite = 1, kDelimiter = 2 };

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : std::string_view(" \t\n\v\f\r\0", 7)) table[c] = kWhite;
    for (unsigned char c : std::string_view("/[](){}<>%")) table[c] = kDelimiter;
    return table;
}();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The position of the first "(", ")" or backslash of s[from, n), or n. Text strings are long
// runs of plain bytes, which memchr passes over many bytes at a time.
inline std::size_t nextInString(const char* s, std::size_t from, std::size_t n) {
    std::size_t bound = n;
    for (char c : {')', '(', '\\'}) {
        if (const void* hit = std::memchr(s + from, c, bound - from))
            bound = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    }
    return bound;
}

// Calls `onToken`; true when the scan goes on. A callback returning void never stops it.
template <class OnToken> bool deliver(OnToken& onToken, const ContentToken& token) {
    if constexpr (std::is_same_v<std::invoke_result_t<OnToken&, const ContentToken&>, bool>)
        return onToken(token);
    else {
        onToken(token);
        return true;
    }
}

// The scan behind scanContent and scanContentWithLayout; `kLayout` delivers white space and
// comments too.
template <bool kLayout, class OnToken> void scan(std::string_view data, OnToken& onToken) {
    using Kind = ContentToken::Kind;
    const char* const s = data.data();
    const std::size_t n = data.size();
    std::size_t i = 0;
    // Hands over the token from i to `to` and moves past it; false when the callback stops.
    auto take = [&](Kind kind, std::size_t to, bool open = false) {
        ContentToken token{kind, data.substr(i, to - i), open};
        i = to;
        return deliver(onToken, token);
    };
    auto regularEnd = [&](std::size_t from) {
        while (from < n && classOf(s[from]) == kRegular)
            ++from;
        return from;
    };
    while (i < n) {
        const char c = s[i];
        const std::uint8_t cls = classOf(c);
        bool goOn = true;
        if (cls == kWhite) {
            if constexpr (kLayout) {
                std::size_t end = i + 1;
                while (end < n && classOf(s[end]) == kWhite)
                    ++end;
                goOn = take(Kind::Space, end);
            } else {
                ++i;
            }
        } else if (cls == kRegular) {
            goOn = take(Kind::Word, regularEnd(i + 1));
        } else if (c == '%') {
            std::size_t end = i;
            while (end < n && s[end] != '\n' && s[end] != '\r')
                ++end;
            if constexpr (kLayout)
                goOn = take(Kind::Comment, end);
            else
                i = end;
        } else if (c == '/') {
            goOn = take(Kind::Name, regularEnd(i + 1));
        } else if (c == '(') {
            std::size_t end = i + 1;
            int depth = 1;
            while (end < n && depth > 0) {
                end = nextInString(s, end, n);
                if (end >= n) break;
                if (s[end] == '\\')
                    end += 2; // the escaped byte is skipped
                else
                    depth += s[end++] == '(' ? 1 : -1;
            }
            // An escape as the last byte reaches past the end.
            goOn = take(Kind::String, std::min(end, n), depth > 0);
        } else if ((c == '<' || c == '>') && i + 1 < n && s[i + 1] == c) {
            goOn = take(c == '<' ? Kind::DictOpen : Kind::DictClose, i + 2);
        } else if (c == '<') {
            const std::size_t end = data.find('>', i + 1);
            goOn = end == std::string_view::npos ? take(Kind::HexString, n, true)
                                                 : take(Kind::HexString, end + 1);
        } else if (c == '[' || c == ']') {
            goOn = take(c == '[' ? Kind::ArrayOpen : Kind::ArrayClose, i + 1);
        } else { // ')', '>', '{', '}'
            goOn = take(Kind::Stray, i + 1);
        }
        if (!goOn) return;
    }
}

} // namespace content_lexer

// Calls `onToken(const ContentToken&)` for each token of `data`, in order; comments and white
// space are skipped. Literal strings nest and take backslash escapes; a hexadecimal string runs
// to the next ">". Inline image data is not told apart from operators. A callback that returns
// bool stops the scan by returning false.
template <class OnToken> void scanContent(std::string_view data, OnToken&& onToken) {
    content_lexer::scan<false>(data, onToken);
}

// Like scanContent, but white space runs and comments are delivered too, so the texts of the
// tokens, joined, give back `data`: for rewriting content while keeping every byte it does not
// change.
template <class OnToken> void scanContentWithLayout(std::string_view data, OnToken&& onToken) {
    content_lexer::scan<true>(data, onToken);
}

// Calls `token(std::string_view)` for each name ("/Im1", slash included), operator or number of
// `data`, in order. Literal strings, hexadecimal strings and comments are skipped, and each string
// or array delimiter counts as a token of its own ("[", "]", "<<", ">>", "(" for a whole string).
template <class OnToken> void forEachContentToken(std::string_view data, OnToken&& token) {
    scanContent(data, [&token](const ContentToken& t) {
        bool isString = t.kind == ContentToken::Kind::String ||
                        t.kind == ContentToken::Kind::HexString;
        token(isString ? std::string_view("(") : t.text);
    });
}

// Where the data of an inline image that starts at `at` (after ID and its white space) ends: at
// its EI operator. Unfiltered data whose size the image dictionary gives (`knownLength`, 0 when
// unknown) is skipped by that size; otherwise EI is found between white space and followed by
// text (binary bytes after a candidate mean it was image data, unless every candidate has them:
// then the last one). The data's size when there is no candidate.
std::size_t endOfInlineImageData(std::string_view data, std::size_t at, std::size_t knownLength = 0);

// Like scanContent, but passes over the data of inline images, which is no content: `onToken`
// returns false at the ID token that ends an inline image dictionary, and the scan resumes at
// the image's EI (delivered as the next token). The data starts after the white-space byte that
// follows ID; `knownLength()` gives the size of unfiltered data when the image's dictionary
// tells it, else 0.
template <class OnToken, class KnownLength>
void scanContentPassingImageData(std::string_view data, OnToken&& onToken,
                                 KnownLength&& knownLength) {
    std::size_t from = 0;
    while (from < data.size()) {
        std::size_t resume = data.size();
        scanContent(data.substr(from), [&](const ContentToken& token) {
            if (onToken(token)) return true;
            const auto afterId = static_cast<std::size_t>(token.text.data() - data.data()) + 3;
            resume = endOfInlineImageData(data, std::min(afterId, data.size()), knownLength());
            return false;
        });
        from = resume;
    }
}

template <class OnToken> void scanContentPassingImageData(std::string_view data, OnToken&& onToken) {
    scanContentPassingImageData(data, onToken, [] { return std::size_t{0}; });
}

// Hands over the tokens of content one at a time, for readers that take tokens in nested loops
// (an inline image inside an operation, say) rather than in one callback. Comments and white
// space are skipped, as scanContent skips them.
class ContentTokenReader {
public:
    explicit ContentTokenReader(std::string_view data) : m_data(data) {}

    // The next token; nothing at the end of the data.
    std::optional<ContentToken> next() {
        std::optional<ContentToken> token;
        scanContent(m_data.substr(m_position), [&token](const ContentToken& t) {
            token = t;
            return false;
        });
        m_position = token ? offsetOf(token->text) + token->text.size() : m_data.size();
        return token;
    }

    std::string_view data() const { return m_data; }
    // Where the next token is looked for; seek() moves it.
    std::size_t position() const { return m_position; }
    void seek(std::size_t position) { m_position = std::min(position, m_data.size()); }
    // The offset of a token's text in the data.
    std::size_t offsetOf(std::string_view text) const {
        return static_cast<std::size_t>(text.data() - m_data.data());
    }

private:
    std::string_view m_data;
    std::size_t m_position = 0;
};

// The resource dictionary a page uses: its own or the nearest one up the page tree (null if none).
Object pageResources(Object page);

} // namespace nuvra::fixer
