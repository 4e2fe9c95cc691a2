#pragma once
// A light look at content streams: their tokens outside strings and comments, without parsing
// operands. Enough to tell which operators and names a content stream uses. The scanner is a
// template so that the per-token callback is inlined: no allocation and no indirect call per
// token, which matters since every page's content goes through it.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "fixer/pdf_document.h"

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
    };
    Kind kind;
    std::string_view text;
    // A string the data ends inside (its text runs to the end of the data).
    bool open = false;
};

namespace content_lexer {

// White space is what the C library's isspace() accepts; every other byte that is neither white
// nor a delimiter is a regular character (NUL too).
enum CharClass : std::uint8_t { kRegular = 0, kWhite = 1, kDelimiter = 2 };

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : std::string_view(" \t\n\v\f\r")) table[c] = kWhite;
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

} // namespace content_lexer

// Calls `onToken(const ContentToken&)` for each token of `data`, in order; comments and white
// space are skipped. Literal strings nest and take backslash escapes; a hexadecimal string runs
// to the next ">". Inline image data is not told apart from operators. A callback that returns
// bool stops the scan by returning false.
template <class OnToken> void scanContent(std::string_view data, OnToken&& onToken) {
    using content_lexer::classOf;
    using Kind = ContentToken::Kind;
    const char* const s = data.data();
    const std::size_t n = data.size();
    auto emit = [&](Kind kind, std::size_t from, std::size_t to, bool open = false) {
        return content_lexer::deliver(onToken, ContentToken{kind, data.substr(from, to - from), open});
    };
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        switch (classOf(c)) {
        case content_lexer::kWhite:
            ++i;
            continue;
        case content_lexer::kRegular: {
            std::size_t end = i + 1;
            while (end < n && classOf(s[end]) == content_lexer::kRegular)
                ++end;
            if (!emit(Kind::Word, i, end)) return;
            i = end;
            continue;
        }
        default:
            break;
        }
        switch (c) {
        case '%':
            while (i < n && s[i] != '\n' && s[i] != '\r')
                ++i;
            break;
        case '/': {
            std::size_t end = i + 1;
            while (end < n && classOf(s[end]) == content_lexer::kRegular)
                ++end;
            if (!emit(Kind::Name, i, end)) return;
            i = end;
            break;
        }
        case '(': {
            const std::size_t start = i;
            int depth = 1;
            for (++i; i < n && depth > 0;) {
                i = content_lexer::nextInString(s, i, n);
                if (i >= n) break;
                if (s[i] == '\\')
                    i += 2; // the escaped byte is skipped
                else
                    depth += s[i++] == '(' ? 1 : -1;
            }
            const bool open = depth > 0;
            if (i > n) i = n; // an escape as the last byte
            if (!emit(Kind::String, start, i, open)) return;
            break;
        }
        case '<':
            if (i + 1 < n && s[i + 1] == '<') {
                if (!emit(Kind::DictOpen, i, i + 2)) return;
                i += 2;
            } else {
                const std::size_t end = data.find('>', i + 1);
                const bool open = end == std::string_view::npos;
                const std::size_t to = open ? n : end + 1;
                if (!emit(Kind::HexString, i, to, open)) return;
                i = to;
            }
            break;
        case '>':
            if (i + 1 < n && s[i + 1] == '>') {
                if (!emit(Kind::DictClose, i, i + 2)) return;
                i += 2;
            } else {
                if (!emit(Kind::Stray, i, i + 1)) return;
                ++i;
            }
            break;
        case '[':
            if (!emit(Kind::ArrayOpen, i, i + 1)) return;
            ++i;
            break;
        case ']':
            if (!emit(Kind::ArrayClose, i, i + 1)) return;
            ++i;
            break;
        default: // ')', '{', '}'
            if (!emit(Kind::Stray, i, i + 1)) return;
            ++i;
            break;
        }
    }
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

// The resource dictionary a page uses: its own or the nearest one up the page tree (null if none).
Object pageResources(Object page);

} // namespace nuvra::fixer
