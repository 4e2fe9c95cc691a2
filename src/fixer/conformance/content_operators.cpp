#include "fixer/conformance/content_operators.h"

#include <algorithm>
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

void separate(std::string& out) {
    if (!out.empty() && !std::isspace(static_cast<unsigned char>(out.back()))) out += '\n';
}

} // namespace

bool mayNeedRepair(std::string_view content, bool languages) {
    RepairScreen screen(content);
    bool namesLang = false;
    scanContent(content, [&](const ContentToken& token) {
        if (languages && token.kind == ContentToken::Kind::Name && token.text == "/Lang") {
            namesLang = true;
            return false;
        }
        return screen.feed(token);
    });
    return screen.flagged() || namesLang;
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
