#include "fixer/content/repair_screen.h"

#include "fixer/content/operators.h"
#include "fixer/content/token_values.h"

namespace nuvra::fixer {
namespace {

bool isKeyword(std::string_view word) {
    return word == "true" || word == "false" || word == "null";
}

} // namespace

bool RepairScreen::mayNeedRepair(const ContentToken& token) {
    using Kind = ContentToken::Kind;
    std::string_view text = token.text;
    switch (token.kind) {
    case Kind::String:
        return text.size() > kMaxStringBytes;
    case Kind::HexString: // one with a stray byte ends there, and what follows is read anew
        return token.open || (text.size() - 1) / 2 > kMaxStringBytes ||
               hexStringFault(text) != std::string_view::npos;
    case Kind::ArrayOpen:
    case Kind::DictOpen: // marked-content property lists
        ++m_nesting;
        return false;
    case Kind::ArrayClose:
    case Kind::DictClose:
        --m_nesting;
        return false;
    case Kind::Stray: // stray ')', '>', braces
        return true;
    case Kind::Space:
    case Kind::Comment:
        return false;
    case Kind::Name:
        if (text.size() > kMaxNameBytes) return true;
        for (unsigned char b : text)
            if (b == '#' || b >= 0x80) return true;
        m_lastName = text;
        return false;
    case Kind::Word:
        break;
    }
    const char c = text[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        // Out of range needs more than nine integer digits, or (a non-zero real too close to
        // zero) more than 37 zeros after the point.
        if (text.size() > 38) return true;
        // A word like "1e5" or "2.5.1" is no number: an undefined operator to the full pass.
        const WordKind kind = wordKind(text);
        if (kind != WordKind::Integer && kind != WordKind::Real) return true;
        size_t i = 0;
        while (i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == '0'))
            ++i;
        size_t integerDigits = 0;
        for (; i < text.size() && text[i] != '.'; ++i)
            ++integerDigits;
        return integerDigits > 9;
    }
    // Operators have at most three bytes; longer words are keywords or need the full pass.
    const std::uint32_t code = packOperator(text);
    if (code == 0) return !isKeyword(text);
    if (m_nesting > 0) return true; // a word inside an array
    if (!isDefinedOperatorCode(code)) return true;
    switch (code) {
    case packOperator("BI"):
    case packOperator("ID"):
        return true;
    case packOperator("ri"):
        return !isStandardIntent(m_lastName);
    case packOperator("q"):
        return ++m_depth > kMaxGraphicsStateDepth;
    case packOperator("Q"):
        if (m_depth > 0) --m_depth;
        return false;
    default:
        return false;
    }
}

} // namespace nuvra::fixer
