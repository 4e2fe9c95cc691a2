#include "fixer/conformance/content_operators.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "fixer/conformance/intents.h"
#include "fixer/conformance/level_a.h"
#include "fixer/conformance/limits.h"
#include "fixer/conformance/names.h"

namespace nuvra::fixer::conformance {
namespace {

// Every operator of ISO 32000-1 (its operator summary), sorted for binary search.
constexpr std::array<std::string_view, 73> kOperators = {
    "\"", "'",  "B",  "B*", "BDC", "BI", "BMC", "BT", "BX",  "CS", "DP", "Do", "EI",  "EMC", "ET",
    "EX", "F",  "G",  "ID", "J",   "K",  "M",   "MP", "Q",   "RG", "S",  "SC", "SCN", "T*",  "TD",
    "TJ", "TL", "Tc", "Td", "Tf",  "Tj", "Tm",  "Tr", "Ts",  "Tw", "Tz", "W",  "W*",  "b",   "b*",
    "c",  "cm", "cs", "d",  "d0",  "d1", "f",   "f*", "g",   "gs", "h",  "i",  "j",   "k",   "l",
    "m",  "n",  "q",  "re", "rg",  "ri", "s",   "sc", "scn", "sh", "v",  "w",  "y"};

void separate(std::string& out) {
    if (!out.empty() && !std::isspace(static_cast<unsigned char>(out.back()))) out += '\n';
}

bool isWhite(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// A quick conservative scan: false only when the content certainly needs no repair. Most content
// streams conform, and this scan is many times faster than the library's tokenizer; anything
// unusual (inline images, escaped or non-ASCII names, long numbers or strings, nested operands)
// is left to the full pass.
bool mayNeedRepair(std::string_view s, bool languages) {
    const size_t n = s.size();
    size_t i = 0;
    int nesting = 0; // open arrays
    int depth = 0;   // q/Q nesting
    std::string_view lastName;
    auto regularEnd = [&](size_t from) {
        while (from < n && !isWhite(static_cast<unsigned char>(s[from])) &&
               !isDelimiter(static_cast<unsigned char>(s[from])))
            ++from;
        return from;
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (isWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && s[i] != '\n' && s[i] != '\r')
                ++i;
        } else if (c == '(') {
            size_t start = i++;
            for (int parens = 1; i < n && parens > 0; ++i) {
                if (s[i] == '\\')
                    ++i;
                else if (s[i] == '(')
                    ++parens;
                else if (s[i] == ')')
                    --parens;
            }
            if (i - start > kMaxStringBytes) return true;
        } else if ((c == '<' || c == '>') && i + 1 < n && s[i + 1] == c) {
            nesting += c == '<' ? 1 : -1; // marked-content property lists
            i += 2;
        } else if (c == '<') {
            size_t end = s.find('>', i);
            if (end == std::string_view::npos || (end - i) / 2 > kMaxStringBytes) return true;
            i = end + 1;
        } else if (c == '[') {
            ++nesting;
            ++i;
        } else if (c == ']') {
            --nesting;
            ++i;
        } else if (c == '/') {
            size_t end = regularEnd(i + 1);
            std::string_view name = s.substr(i, end - i);
            if (name.size() > kMaxNameBytes || name.find('#') != std::string_view::npos)
                return true;
            for (unsigned char b : name)
                if (b >= 0x80) return true;
            if (languages && name == "/Lang") return true;
            lastName = name;
            i = end;
        } else if (isDelimiter(c)) {
            return true; // stray ')', '>', braces
        } else {
            size_t end = regularEnd(i);
            std::string_view word = s.substr(i, end - i);
            i = end;
            if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
                // Out of range needs more than nine integer digits, or (a non-zero real
                // too close to zero) more than 37 zeros after the point.
                std::string_view integerPart = word.substr(0, word.find('.'));
                size_t first = integerPart.find_first_not_of("+-0");
                size_t integerDigits =
                    first == std::string_view::npos ? 0 : integerPart.size() - first;
                if (integerDigits > 9 || word.size() > 38) return true;
                continue;
            }
            if (word == "true" || word == "false" || word == "null") continue;
            if (nesting > 0) return true; // a word inside an array
            if (!isDefinedOperator(word) || word == "BI" || word == "ID") return true;
            if (word == "ri" && !isStandardIntent(lastName)) return true;
            if (word == "q" && ++depth > kMaxGraphicsStateDepth) return true;
            if (word == "Q" && depth > 0) --depth;
        }
    }
    return false;
}

} // namespace

bool isDefinedOperator(std::string_view op) {
    static_assert(std::is_sorted(kOperators.begin(), kOperators.end()));
    return std::binary_search(kOperators.begin(), kOperators.end(), op);
}

Result<std::optional<std::string>> conformContent(std::string_view content, bool languages,
                                                  Repairs& repairs) {
    if (!mayNeedRepair(content, languages)) return std::optional<std::string>();
    auto input = std::make_shared<BufferInputSource>("content stream", std::string(content));
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    tokenizer.includeIgnorable();

    std::string out;
    out.reserve(content.size());
    bool changed = false;
    size_t groupStart = 0;   // where the operands of the next operator begin in `out`
    int operandCount = 0;    // operands since the last operator, at nesting level 0
    std::string lastName;    // the last name operand, for `ri`
    int nesting = 0;         // open arrays and dictionaries
    int depth = 0;           // q/Q nesting
    bool inlineDict = false; // between BI and ID
    bool intentValueNext = false;
    std::string heldLang;     // "/Lang" of a property list and the space after it, held back
    bool holdingLang = false; // until its value shows whether the entry stays

    try {
        while (true) {
            QPDFTokenizer::Token token = tokenizer.readToken(input, "content stream", true);
            auto type = token.getType();
            if (type == QPDFTokenizer::tt_eof) break;
            const std::string& raw = token.getRawValue();
            if (holdingLang) {
                if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) {
                    heldLang += raw;
                    continue;
                }
                holdingLang = false;
                if (type == QPDFTokenizer::tt_string) {
                    std::string value =
                        QPDFObjectHandle::newString(token.getValue()).getUTF8Value();
                    if (isValidLanguageTag(value)) {
                        out += heldLang + raw;
                    } else {
                        auto repaired = repairedLanguageTag(value);
                        if (repaired)
                            out += heldLang + QPDFObjectHandle::newString(*repaired).unparse();
                        repairs.languageTags[value] = repaired.value_or("");
                        changed = true;
                    }
                    continue;
                }
                out += heldLang;
            }
            switch (type) {
            case QPDFTokenizer::tt_name: {
                std::string name = token.getValue();
                if (languages && nesting > 0 && name == "/Lang") {
                    heldLang = raw;
                    holdingLang = true;
                    continue;
                }
                bool intentValue = intentValueNext;
                intentValueNext = inlineDict && name == "/Intent";
                if (intentValue && !isStandardIntent(name)) {
                    out += kDefaultIntent;
                    ++repairs.mappedIntents;
                    changed = true;
                } else if (auto renamed = conformingName(std::string_view(name).substr(1))) {
                    out += QPDFObjectHandle::newName("/" + *renamed).unparse();
                    ++repairs.renamedNames;
                    changed = true;
                } else {
                    out += raw;
                }
                if (nesting == 0) {
                    ++operandCount;
                    lastName = name;
                }
                continue;
            }
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real: {
                std::optional<std::string> clamped;
                if (type == QPDFTokenizer::tt_real) {
                    clamped = clampedReal(token.getValue());
                } else if (auto v = clampedInteger(
                               std::strtoll(token.getValue().c_str(), nullptr, 10))) {
                    clamped = std::to_string(*v);
                }
                out += clamped.value_or(raw);
                if (clamped) {
                    ++repairs.clampedNumbers;
                    changed = true;
                }
                break;
            }
            case QPDFTokenizer::tt_string:
                if (token.getValue().size() > kMaxStringBytes)
                    return fail(format("content stream holds a string of %zu bytes (at most %zu "
                                       "allowed)",
                                       token.getValue().size(), kMaxStringBytes));
                out += raw;
                break;
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                ++nesting;
                out += raw;
                break;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
                if (nesting > 0) --nesting;
                out += raw;
                break;
            case QPDFTokenizer::tt_word: {
                if (nesting > 0) {
                    out += raw;
                    continue;
                }
                const std::string& op = token.getValue();
                if (!isDefinedOperator(op)) {
                    out.resize(groupStart);
                    separate(out);
                    repairs.removedOperators.insert(op);
                    ++repairs.removedOperatorCount;
                    changed = true;
                } else if (op == "ri" && operandCount == 1 && !lastName.empty() &&
                           !isStandardIntent(lastName)) {
                    out.resize(groupStart);
                    separate(out);
                    out += std::string(kDefaultIntent) + " ri";
                    ++repairs.mappedIntents;
                    changed = true;
                } else {
                    if (op == "q" && ++depth > kMaxGraphicsStateDepth)
                        return fail(format("content stream nests q/Q more than %d levels deep",
                                           kMaxGraphicsStateDepth));
                    if (op == "Q" && depth > 0) --depth;
                    out += raw;
                    if (op == "BI") inlineDict = true;
                    if (op == "ID") {
                        // One white-space byte follows ID; the image data runs up to EI.
                        inlineDict = false;
                        intentValueNext = false;
                        char ch = ' ';
                        if (input->read(&ch, 1) == 1) out += ch;
                        tokenizer.expectInlineImage(input);
                    }
                }
                groupStart = out.size();
                operandCount = 0;
                lastName.clear();
                continue;
            }
            default: // white space, comments, inline image data, booleans, null, bad tokens
                out += raw;
                break;
            }
            if (nesting == 0 && type != QPDFTokenizer::tt_space &&
                type != QPDFTokenizer::tt_comment && type != QPDFTokenizer::tt_inline_image)
                ++operandCount;
        }
    } catch (const std::exception& e) {
        return fail(format("unable to read content stream: %s", e.what()));
    }
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
}

} // namespace nuvra::fixer::conformance
