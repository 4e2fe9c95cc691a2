/*
 * Reads PDF bytes in one forward pass and reports breaches of spacing, string and size rules.
 * Scanner picks a reader by the first byte of each token; the reader moves m_pos past it and
 * pushes it onto a history of three tokens, in which later keywords find object numbers and the
 * stream Length. For a whole file the keywords drive the object and stream checks, while for an
 * object stream they are only passed over. ConcurrentSyntaxScan runs the whole-file scan in a
 * task, and finish() either merges that result or scans again with a better Length lookup.
 */
#include "fixer/rules/syntax_scan.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "fixer/content/operators.h"

namespace nuvra::fixer::rules {
namespace {

constexpr std::string_view kEndstream = "endstream";

bool isWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isEol(char c) { return c == '\n' || c == '\r'; }
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
// Bytes above 127 count as regular too, so they extend a name or keyword rather than end it.
bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class Kind { None, Integer, Name, Keyword, Other };

// `end` is one past the last byte, so two tokens with exactly one byte between them satisfy
// next.start == previous.end + 1.
struct Token {
    Kind kind = Kind::None;
    std::size_t start = 0, end = 0;
    std::int64_t value = 0;     // integers, saturated far beyond the allowed range
    bool lengthKey = false;     // the name /Length as a key of an object's own dictionary
};

class Scanner {
public:
    Scanner(std::string_view bytes, bool wholeFile, int container, const IndirectLength* length,
            Findings& findings)
        : m_s(bytes), m_wholeFile(wholeFile), m_object(container), m_length(length),
          m_findings(findings) {}

    // Each branch moves m_pos forward by at least one byte, which is what ends the loop. White
    // space and comments are not pushed, so they never separate a keyword from the numbers before
    // it in the history.
    void run() {
        const std::size_t n = m_s.size();
        while (m_pos < n) {
            const char c = m_s[m_pos];
            if (isWhite(c)) {
                ++m_pos;
            } else if (c == '%') {
                while (m_pos < n && !isEol(m_s[m_pos])) ++m_pos;
            } else if (c == '(') {
                literalString();
            } else if (c == '<') {
                if (m_pos + 1 < n && m_s[m_pos + 1] == '<') {
                    m_pos += 2;
                    ++m_dictDepth;
                    push({Kind::Other, m_pos - 2, m_pos});
                } else {
                    hexString();
                }
            } else if (c == '>') {
                if (m_pos + 1 < n && m_s[m_pos + 1] == '>') {
                    m_pos += 2;
                    // A stray >> must not take the depth below zero, or the next dictionary would
                    // not be at depth 1 and its /Length would be missed.
                    if (m_dictDepth > 0) --m_dictDepth;
                } else {
                    ++m_pos;
                }
                push({Kind::Other, m_pos - 1, m_pos});
            } else if (c == '/') {
                name();
            } else if (isDelimiter(c)) { // [ ] { } and a stray )
                ++m_pos;
                push({Kind::Other, m_pos - 1, m_pos});
            } else {
                regularToken();
            }
        }
    }

private:
    Location here() const { return {m_object, 0}; }

    void push(const Token& token) {
        m_prev[2] = m_prev[1];
        m_prev[1] = m_prev[0];
        m_prev[0] = token;
    }

    // Counts the bytes the string decodes to, not those it is written with: (a\(b\101) gives 4,
    // for a, an opening parenthesis, b and one octal code. An unclosed string runs to the end of
    // the input.
    void literalString() {
        const std::size_t n = m_s.size();
        const std::size_t start = m_pos++;
        int depth = 1;
        std::size_t length = 0;
        while (m_pos < n && depth > 0) {
            const char c = m_s[m_pos++];
            if (c == '\\') {
                if (m_pos >= n) break;
                const char e = m_s[m_pos];
                if (e >= '0' && e <= '7') {
                    // An octal code takes at most three digits, so in \1012 the final 2 is a byte
                    // of its own.
                    for (int k = 0; k < 3 && m_pos < n && m_s[m_pos] >= '0' && m_s[m_pos] <= '7'; ++k)
                        ++m_pos;
                    ++length;
                } else if (e == '\r') { // a line continuation adds nothing
                    ++m_pos;
                    if (m_pos < n && m_s[m_pos] == '\n') ++m_pos;
                } else if (e == '\n') {
                    ++m_pos;
                } else {
                    ++m_pos;
                    ++length;
                }
                continue;
            }
            if (c == '(') ++depth;
            // Balanced inner parentheses are data and counted, but the closing one leaves before
            // the count: (a(b)c) has 5 bytes.
            if (c == ')' && --depth == 0) break;
            if (c == '\r' && m_pos < n && m_s[m_pos] == '\n') ++m_pos; // one end-of-line byte
            ++length;
        }
        if (length > kMaxStringBytes)
            m_findings.report("6.1.13", 3, here(), std::to_string(length) + " bytes");
        push({Kind::Other, start, m_pos});
    }

    void hexString() {
        const std::size_t n = m_s.size();
        const std::size_t start = m_pos++;
        std::size_t digits = 0;
        bool foreign = false;
        char first = 0;
        while (m_pos < n && m_s[m_pos] != '>') {
            const char c = m_s[m_pos++];
            if (isHexDigit(c)) {
                ++digits;
            } else if (!isWhite(c) && !foreign) {
                // Only the first foreign byte is kept, so a damaged string gives one such finding
                // rather than one per byte.
                foreign = true;
                first = c;
            }
        }
        if (m_pos < n) ++m_pos; // the closing >
        if (foreign) {
            // The cast is needed because isprint() is undefined for negative values, which a plain
            // char above 127 can be.
            std::string shown = std::isprint(static_cast<unsigned char>(first))
                                    ? std::string(1, first)
                                    : "byte " + std::to_string(static_cast<unsigned char>(first));
            m_findings.report("6.1.6", 2, here(), "'" + shown + "' in a hexadecimal string");
        }
        if (digits % 2 != 0)
            m_findings.report("6.1.6", 1, here(), std::to_string(digits) + " hexadecimal digits");
        // An odd last digit still makes a byte, since PDF assumes a 0 after it: 3 digits give (3 +
        // 1) / 2 = 2 bytes, as 4 digits do.
        if ((digits + 1) / 2 > kMaxStringBytes)
            m_findings.report("6.1.13", 3, here(), std::to_string((digits + 1) / 2) + " bytes");
        push({Kind::Other, start, m_pos});
    }

    // The slash is not counted and a # with two hexadecimal digits is one byte, so /A#42C has 3
    // bytes. A # without them counts as an ordinary byte.
    void name() {
        const std::size_t n = m_s.size();
        const std::size_t start = m_pos++;
        std::size_t bytes = 0;
        while (m_pos < n && isRegular(m_s[m_pos])) {
            if (m_s[m_pos] == '#' && m_pos + 2 < n && isHexDigit(m_s[m_pos + 1]) &&
                isHexDigit(m_s[m_pos + 2]))
                m_pos += 3;
            else
                ++m_pos;
            ++bytes;
        }
        if (bytes > kMaxNameBytes)
            m_findings.report("6.1.13", 4, here(), std::to_string(bytes) + " bytes");
        Token token{Kind::Name, start, m_pos};
        // Depth 1 keeps out a /Length in a nested dictionary, which says nothing about the
        // stream's own data.
        token.lengthKey = m_wholeFile && m_dictDepth == 1 && m_s.substr(start, m_pos - start) == "/Length";
        push(token);
    }

    // Takes the whole run of regular bytes before deciding what it is. A sign may only come first
    // and one dot is allowed, so -.5 is a number while 1-2 and a lone + are keywords.
    void regularToken() {
        const std::size_t n = m_s.size();
        const std::size_t start = m_pos;
        bool numeric = true, dot = false, digit = false;
        while (m_pos < n && isRegular(m_s[m_pos])) {
            const char c = m_s[m_pos];
            if (c == '.') {
                numeric = numeric && !dot;
                dot = true;
            } else if (c == '+' || c == '-') {
                numeric = numeric && m_pos == start;
            } else if (isDigit(c)) {
                digit = true;
            } else {
                numeric = false;
            }
            ++m_pos;
        }
        std::string_view text = m_s.substr(start, m_pos - start);
        if (numeric && (digit || dot)) {
            number(text, dot, start);
        } else {
            keyword(text, start);
        }
    }

    void number(std::string_view text, bool real, std::size_t start) {
        if (m_skipNumber) { // the offset after startxref is no object's number
            m_skipNumber = false;
            push({Kind::Other, start, m_pos});
            return;
        }
        if (real) {
            // strtod() needs a terminated string, which a view into the file is not, hence the
            // copy. Taking the magnitude lets one pair of limits serve both signs.
            const double value = std::fabs(std::strtod(std::string(text).c_str(), nullptr));
            if (value > kMaxReal)
                m_findings.report("6.1.13", 2, here(), std::string(text.substr(0, 48)));
            else if (value != 0 && value < kMinNonZeroReal)
                m_findings.report("6.1.13", 5, here(), std::string(text.substr(0, 48)));
            push({Kind::Other, start, m_pos});
            return;
        }
        bool negative = text[0] == '-';
        std::int64_t value = 0;
        for (char c : text) {
            if (!isDigit(c)) continue;
            // Digits are dropped once the value reaches 2^40, so it stays below 2^44 and a number
            // of any length cannot overflow.
            if (value < (std::int64_t{1} << 40)) value = value * 10 + (c - '0');
        }
        if (negative) value = -value;
        if (value > kMaxInteger || value < kMinInteger)
            m_findings.report("6.1.13", 1, here(), std::string(text.substr(0, 48)));
        if (m_prev[0].lengthKey) { // a direct Length, unless an R follows
            m_lengthDirect = value;
            m_lengthRef = 0;
        }
        // Pushed last, because the test above needs m_prev[0] to be the token before this number.
        push({Kind::Integer, start, m_pos, value});
    }

    void keyword(std::string_view word, std::size_t start) {
        // In an object stream a keyword has no spacing to check, but it is still pushed so that
        // the history stays in step with the text.
        if (!m_wholeFile) {
            push({Kind::Keyword, start, m_pos});
            return;
        }
        if (word == "obj") {
            objectHeader(start);
        } else if (word == "endobj") {
            endObject(start);
        } else if (word == "stream") {
            stream();
            return; // the position is past endstream; nothing to remember
        } else if (word == "R") {
            // "/Length 12 0 R": the key and two integers before the R.
            if (m_prev[0].kind == Kind::Integer && m_prev[1].kind == Kind::Integer &&
                m_prev[2].lengthKey) {
                m_lengthRef = static_cast<int>(m_prev[1].value);
                m_lengthDirect.reset();
            }
        } else if (word == "xref" && m_object == 0) {
            crossReferenceTable();
            return;
        } else if (word == "startxref") {
            m_skipNumber = true;
        }
        push({Kind::Keyword, start, m_pos});
    }

    // Runs before `obj` itself is pushed, so the two newest tokens should be the number and the
    // generation. Without two integers there, the current object and its state stay as they are.
    void objectHeader(std::size_t start) {
        const Token& generation = m_prev[0];
        const Token& number = m_prev[1];
        if (generation.kind != Kind::Integer || number.kind != Kind::Integer) return;
        m_object = static_cast<int>(number.value);
        // Nothing may carry over from the previous object, or its Length would be applied to this
        // object's stream.
        m_dictDepth = 0;
        m_lengthDirect.reset();
        m_lengthRef = 0;
        const std::size_t n = m_s.size();
        const bool eolBefore = number.start > 0 && isEol(m_s[number.start - 1]);
        // Only a single space byte passes: in "12  0 obj" the generation starts two bytes after
        // the number ends and the header is reported. Of the three spacing faults, only the first
        // is named.
        const bool spaced = generation.start == number.end + 1 && m_s[number.end] == ' ' &&
                            start == generation.end + 1 && m_s[generation.end] == ' ';
        const bool eolAfter = m_pos < n && isEol(m_s[m_pos]);
        if (!eolBefore || !spaced || !eolAfter) {
            const char* what = !eolBefore ? "no end-of-line before the object number"
                               : !spaced  ? "not one space between number, generation and obj"
                                          : "no end-of-line after obj";
            m_findings.report("6.1.9", 1, here(), what);
        }
    }

    void endObject(std::size_t start) {
        const std::size_t n = m_s.size();
        const bool eolBefore = start > 0 && isEol(m_s[start - 1]);
        const bool eolAfter = m_pos < n && isEol(m_s[m_pos]);
        if (!eolBefore || !eolAfter)
            m_findings.report("6.1.9", 1, here(),
                              !eolBefore ? "no end-of-line before endobj"
                                         : "no end-of-line after endobj");
        // Cleared after the report, which belongs to the object being closed. Zero places later
        // findings outside any object and lets `xref` be recognized again.
        m_object = 0;
        m_dictDepth = 0;
    }

    // At most one of the two forms is set, as reading either clears the other. The last test
    // matters because calling an empty std::function throws.
    std::optional<std::int64_t> declaredLength() {
        if (m_lengthDirect) return m_lengthDirect;
        if (m_lengthRef > 0 && m_length && *m_length) return (*m_length)(m_lengthRef);
        return std::nullopt;
    }

    bool endstreamAt(std::size_t at) const {
        // The bound comes first because substr() throws when the position is past the end; a
        // position exactly at the end gives an empty view and false.
        return at <= m_s.size() && m_s.substr(at).starts_with(kEndstream);
    }

    // `stream` has just been read: checks its end-of-line, finds `endstream` and checks Length.
    void stream() {
        const std::size_t n = m_s.size();
        std::size_t start = m_pos;
        if (m_pos < n && m_s[m_pos] == '\n') {
            start = m_pos + 1;
        } else if (m_pos + 1 < n && m_s[m_pos] == '\r' && m_s[m_pos + 1] == '\n') {
            start = m_pos + 2;
        } else {
            m_findings.report("6.1.7.1", 2, here(), "stream not followed by CR LF or LF");
            // A lone CR is reported but still taken as the line's end, so the data is measured
            // from the byte after it.
            if (m_pos < n && m_s[m_pos] == '\r') start = m_pos + 1;
        }
        const std::optional<std::int64_t> length = declaredLength();
        std::size_t end = std::string_view::npos; // where endstream begins
        // Comparing with the bytes left, rather than adding first, keeps a huge Length from
        // overflowing the position.
        if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= n - start) {
            const std::size_t at = start + static_cast<std::size_t>(*length);
            // Tries the Length with one end-of-line byte after the data, then with CR LF, then
            // with none. For "abc", LF, endstream, a Length of 3 puts `at` on the LF and passes,
            // while 4 puts it on the keyword itself and is reported below. The keyword test must
            // precede m_s[at], since its success proves that `at` is within the input.
            if (endstreamAt(at + 1) && isEol(m_s[at])) {
                end = at + 1;
            } else if (at + 1 < n && m_s[at] == '\r' && m_s[at + 1] == '\n' && endstreamAt(at + 2)) {
                end = at + 2;
            } else if (endstreamAt(at)) {
                end = at;
                // An end-of-line right before endstream that Length counts is the data's EOL
                // counted as data; no end-of-line at all is a keyword fault.
                if (at > start && isEol(m_s[at - 1]))
                    m_findings.report("6.1.7.1", 1, here(),
                                      "Length " + std::to_string(*length) + " counts the end-of-line");
                else if (at > start)
                    m_findings.report("6.1.7.1", 2, here(), "no end-of-line before endstream");
            }
        }
        // Reached when the Length is absent, unreadable or does not lead to the keyword. The first
        // endstream after the start then ends the data, and its position gives the size to report.
        if (end == std::string_view::npos) {
            end = m_s.find(kEndstream, start);
            if (end == std::string_view::npos) {
                m_findings.report("6.1.7.1", 1, here(), "no endstream");
                // With no end to the data, the rest cannot be told from object syntax, so the scan
                // stops here.
                m_pos = n;
                return;
            }
            std::size_t eol = 0;
            if (end > start && m_s[end - 1] == '\n')
                eol = end - 1 > start && m_s[end - 2] == '\r' ? 2 : 1;
            else if (end > start && m_s[end - 1] == '\r')
                eol = 1;
            // The line end before the keyword is not data: "abc", CR, LF, endstream spans 5 bytes,
            // less 2 for the line end, so 3 are reported.
            const std::size_t actual = end - start - eol;
            m_findings.report("6.1.7.1", 1, here(),
                              "Length " + (length ? std::to_string(*length) : std::string("unknown")) +
                                  ", data " + std::to_string(actual) + " bytes");
            if (eol == 0 && end > start)
                m_findings.report("6.1.7.1", 2, here(), "no end-of-line before endstream");
        }
        // Resuming after the keyword keeps the stream's data from being read as tokens.
        m_pos = end + kEndstream.size();
        m_dictDepth = 0;
        push({Kind::Keyword, end, m_pos});
    }

    // `xref` has just been read: exactly one end-of-line, then the first subsection header. The
    // table's entries are skipped up to its trailer (their offsets are no object's numbers).
    void crossReferenceTable() {
        const std::size_t n = m_s.size();
        std::size_t next = m_pos;
        if (next + 1 < n && m_s[next] == '\r' && m_s[next + 1] == '\n')
            next += 2;
        else if (next < n && isEol(m_s[next]))
            next += 1;
        else
            next = std::string_view::npos;
        // "xref", LF, "0 5" passes, while a space before the LF or a second LF leaves no digit
        // where one is expected. The finding is given no object, as the table lies outside them
        // all.
        if (next == std::string_view::npos || next >= n || !isDigit(m_s[next]))
            m_findings.report("6.1.4", 2, {}, "spacing after the xref keyword");
        const std::size_t trailer = m_s.find("trailer", m_pos);
        // Stops at the word itself, so the main loop reads `trailer` as the next token. Without a
        // trailer, the scan simply goes on after `xref`.
        if (trailer != std::string_view::npos) m_pos = trailer;
        push({Kind::Keyword, m_pos, m_pos});
    }

    std::string_view m_s;
    bool m_wholeFile;
    // The object that findings are placed at: 0 between objects of a file, or the container's
    // number throughout an object stream.
    int m_object;
    const IndirectLength* m_length;
    Findings& m_findings;
    std::size_t m_pos = 0;
    int m_dictDepth = 0;
    // Newest first. Three are just enough for an indirect Length, whose key is the third token
    // back when R is read.
    Token m_prev[3];
    std::optional<std::int64_t> m_lengthDirect;
    // Zero means no indirect Length, as object 0 is never a real object in PDF.
    int m_lengthRef = 0;
    bool m_skipNumber = false;
};

} // namespace

void scanFileSyntax(std::string_view bytes, const IndirectLength& indirectLength,
                    Findings& findings) {
    Scanner(bytes, true, 0, &indirectLength, findings).run();
}

namespace {

// Reads "N G obj <integer> endobj" at `offset`: the integer, or nothing when the bytes there hold
// anything else.
std::optional<std::int64_t> storedInteger(std::string_view bytes, std::int64_t offset, int number,
                                          int generation) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size()) return std::nullopt;
    std::size_t pos = static_cast<std::size_t>(offset);
    auto skipWhite = [&] {
        while (pos < bytes.size() && isWhite(bytes[pos]))
            ++pos;
    };
    auto integer = [&]() -> std::optional<std::int64_t> {
        bool negative = false;
        if (pos < bytes.size() && (bytes[pos] == '-' || bytes[pos] == '+'))
            negative = bytes[pos++] == '-';
        const std::size_t start = pos;
        std::int64_t value = 0;
        // Eighteen digits always fit in 64 bits. A nineteenth stays unread and, being a regular
        // byte, makes the next test reject the number.
        while (pos < bytes.size() && isDigit(bytes[pos]) && pos - start < 18)
            value = value * 10 + (bytes[pos++] - '0');
        if (pos == start || (pos < bytes.size() && isRegular(bytes[pos]))) return std::nullopt;
        return negative ? -value : value;
    };
    auto keyword = [&](std::string_view word) {
        if (!bytes.substr(pos).starts_with(word)) return false;
        pos += word.size();
        // The word must end here, so "object" does not pass for "obj".
        return pos == bytes.size() || !isRegular(bytes[pos]);
    };
    // The helpers share `pos` and each moves it on, so these calls must keep the order of the
    // text.
    const auto n = integer();
    skipWhite();
    const auto g = integer();
    skipWhite();
    // Comparing both numbers rejects an offset that leads to some other object.
    if (n != number || g != generation || !keyword("obj")) return std::nullopt;
    skipWhite();
    const auto value = integer();
    skipWhite();
    // Demanding endobj straight after the integer rejects "5 0 obj 12 0 R endobj", where 12 is
    // only the start of a reference.
    if (!value || !keyword("endobj")) return std::nullopt;
    return value;
}

} // namespace

ConcurrentSyntaxScan::ConcurrentSyntaxScan(
    std::string_view bytes, Level level, std::unordered_map<int, PdfDocument::StoredObject> stored)
    : m_bytes(bytes), m_stored(std::move(stored)) {
    try {
        // The task uses m_bytes and m_stored through `this`, so both are initialized before it
        // starts. m_outcome is declared after them and so destroyed first, and a future from
        // std::async waits for its task on destruction; moving it above them would let the task
        // read destroyed members.
        m_outcome = std::async(std::launch::async, [this, level] {
            Outcome outcome{Findings(level)};
            IndirectLength fromBytes = [&](int number) -> std::optional<std::int64_t> {
                auto it = m_stored.find(number);
                std::optional<std::int64_t> value;
                if (it != m_stored.end())
                    value =
                        storedInteger(m_bytes, it->second.offset, number, it->second.generation);
                // From here on the task's findings cannot be used, since the scanner reports a
                // Length it was not given as a mismatch. The flag makes finish() drop them all.
                if (!value) outcome.needsDocument = true;
                return value;
            };
            scanFileSyntax(m_bytes, fromBytes, outcome.findings);
            return outcome;
        });
    } catch (const std::system_error&) {
        // No thread to be had: finish() scans on the caller's thread.
    }
}

// Meant to be called once: get() empties the future, so a second call would find it invalid, scan
// again and add the findings twice. An exception thrown in the task comes out of get() here.
void ConcurrentSyntaxScan::finish(const IndirectLength& indirectLength, Findings& findings) {
    if (!m_outcome.valid()) return scanFileSyntax(m_bytes, indirectLength, findings);
    Outcome outcome = m_outcome.get();
    if (outcome.needsDocument)
        scanFileSyntax(m_bytes, indirectLength, findings);
    else
        findings.merge(outcome.findings);
}

void scanObjectStreamSyntax(std::string_view data, int container, Findings& findings) {
    // No Length lookup is needed, because `stream` is not acted on in this mode. Findings from all
    // the contained objects are placed at the container.
    Scanner(data, false, container, nullptr, findings).run();
}

} // namespace nuvra::fixer::rules
