#include "fixer/conformance/content_operators.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "fixer/conformance/intents.h"
#include "fixer/conformance/level_a.h"
#include "fixer/conformance/limits.h"
#include "fixer/conformance/names.h"
#include "fixer/content/token_values.h"
#include "fixer/content/tokens.h"

namespace nuvra::fixer::conformance {

bool mayNeedRepair(std::string_view content, bool languages) {
    RepairScreen screen;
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

namespace {

// The repair pass over one content stream. Every token is copied as it is unless a repair
// replaces it, so the bytes of content that conforms stay exactly as they were.
class ContentRepair {
public:
    ContentRepair(std::string_view content, bool languages, Repairs& repairs)
        : m_content(content), m_languages(languages), m_repairs(repairs) {
        m_out.reserve(content.size());
    }

    Result<std::optional<std::string>> run() {
        // The scan stops where it must start again: after the bytes a reader stops a damaged
        // hexadecimal string at, and at the EI that ends an inline image's data.
        for (std::size_t from = 0; from < m_content.size() && !m_failure;) {
            m_resume = m_content.size();
            scanContentWithLayout(m_content.substr(from),
                                  [this](const ContentToken& token) { return take(token); });
            from = m_resume;
        }
        if (m_failure) return std::unexpected(*m_failure);
        if (!m_changed) return std::optional<std::string>();
        return std::optional<std::string>(std::move(m_out));
    }

private:
    // What a token is to the pass. `Other` covers booleans, null, braces and tokens that do not
    // parse (a stray ")" or ">", a string left open, a damaged hexadecimal string, a name
    // holding a NUL byte): operands copied as they are.
    enum class Role { Layout, Name, Integer, Real, String, Open, Close, Operator, Other };

    std::size_t offsetOf(std::string_view text) const {
        return static_cast<std::size_t>(text.data() - m_content.data());
    }

    bool take(const ContentToken& token) {
        using Kind = ContentToken::Kind;
        std::string_view raw = token.text;
        Role role = Role::Other;
        std::optional<std::string> name;
        bool resync = false;
        switch (token.kind) {
        case Kind::Space:
        case Kind::Comment:
            role = Role::Layout;
            break;
        case Kind::Name:
            name = nameValue(raw);
            if (name) role = Role::Name;
            break;
        case Kind::String:
            if (!token.open) role = Role::String;
            break;
        case Kind::HexString:
            if (std::size_t fault = hexStringFault(raw); fault != std::string_view::npos) {
                // Read up to and with the byte that breaks it; what follows is read anew.
                raw = raw.substr(0, fault + 1);
                m_resume = offsetOf(raw) + raw.size();
                resync = true;
            } else if (!token.open) {
                role = Role::String;
            }
            break;
        case Kind::ArrayOpen:
        case Kind::DictOpen:
            role = Role::Open;
            break;
        case Kind::ArrayClose:
        case Kind::DictClose:
            role = Role::Close;
            break;
        case Kind::Stray:
            break;
        case Kind::Word:
            switch (wordKind(raw)) {
            case WordKind::Integer: role = Role::Integer; break;
            case WordKind::Real: role = Role::Real; break;
            case WordKind::Operator: role = Role::Operator; break;
            default: break;
            }
            break;
        }
        const bool goOn = handle(token, role, raw, name);
        return goOn && !resync;
    }

    // False when the scan must stop: at an error, or to pass over inline image data.
    bool handle(const ContentToken& token, Role role, std::string_view raw,
                const std::optional<std::string>& name) {
        if (m_holdingLang) {
            if (role == Role::Layout) {
                m_heldLang += raw;
                return true;
            }
            m_holdingLang = false;
            if (role == Role::String) {
                takeLanguage(token);
                return true;
            }
            m_out += m_heldLang;
        }
        switch (role) {
        case Role::Layout:
            m_out += raw;
            return true;
        case Role::Name:
            takeName(raw, *name);
            return true;
        case Role::Integer:
        case Role::Real: {
            std::optional<std::string> clamped;
            if (role == Role::Real)
                clamped = clampedReal(raw);
            else if (auto v = clampedInteger(std::strtoll(std::string(raw).c_str(), nullptr, 10)))
                clamped = std::to_string(*v);
            if (clamped) {
                m_out += *clamped;
                ++m_repairs.clampedNumbers;
                m_changed = true;
            } else {
                m_out += raw;
            }
            break;
        }
        case Role::String: {
            const std::size_t bytes = stringBytes(token);
            if (bytes > kMaxStringBytes) {
                m_failure = Error(format("content stream holds a string of %zu bytes (at most "
                                         "%zu allowed)",
                                         bytes, kMaxStringBytes));
                return false;
            }
            m_out += raw;
            break;
        }
        case Role::Open:
            ++m_nesting;
            m_out += raw;
            break;
        case Role::Close:
            if (m_nesting > 0) --m_nesting;
            m_out += raw;
            break;
        case Role::Operator:
            if (m_nesting > 0) {
                m_out += raw;
                return true;
            }
            return takeOperator(raw);
        case Role::Other:
            m_out += raw;
            break;
        }
        if (m_nesting == 0) ++m_operandCount;
        return true;
    }

    static std::size_t stringBytes(const ContentToken& token) {
        if (token.kind == ContentToken::Kind::HexString) return hexStringBytes(token.text);
        // No string is longer than its token: most need no decoding to be told short.
        return token.text.size() <= kMaxStringBytes ? token.text.size()
                                                    : literalStringValue(token.text).size();
    }

    void takeName(std::string_view raw, const std::string& name) {
        if (m_languages && m_nesting > 0 && name == "/Lang") {
            m_heldLang = raw;
            m_holdingLang = true;
            return;
        }
        const bool intentValue = m_intentValueNext;
        m_intentValueNext = m_inlineDict && name == "/Intent";
        if (intentValue && !isStandardIntent(name)) {
            m_out += kDefaultIntent;
            ++m_repairs.mappedIntents;
            m_changed = true;
        } else if (auto renamed = conformingName(std::string_view(name).substr(1))) {
            m_out += Object::newName("/" + *renamed).unparse();
            ++m_repairs.renamedNames;
            m_changed = true;
        } else {
            m_out += raw;
        }
        if (m_nesting == 0) {
            ++m_operandCount;
            m_lastName = name;
        }
    }

    // The value of a /Lang entry held back: kept when it is a valid language tag, else
    // repaired, or removed with its key.
    void takeLanguage(const ContentToken& token) {
        const std::string bytes = token.kind == ContentToken::Kind::HexString
                                      ? hexStringValue(token.text)
                                      : literalStringValue(token.text);
        const std::string value = Object::newString(bytes).getUTF8Value();
        if (isValidLanguageTag(value)) {
            m_out += m_heldLang;
            m_out += token.text;
            return;
        }
        auto repaired = repairedLanguageTag(value);
        if (repaired) m_out += m_heldLang + Object::newString(*repaired).unparse();
        m_repairs.languageTags[value] = repaired.value_or("");
        m_changed = true;
    }

    bool takeOperator(std::string_view op) {
        if (!isDefinedOperator(op)) {
            dropGroup();
            m_repairs.removedOperators.insert(std::string(op));
            ++m_repairs.removedOperatorCount;
            m_changed = true;
        } else if (op == "ri" && m_operandCount == 1 && !m_lastName.empty() &&
                   !isStandardIntent(m_lastName)) {
            dropGroup();
            m_out += std::string(kDefaultIntent) + " ri";
            ++m_repairs.mappedIntents;
            m_changed = true;
        } else {
            if (op == "q" && ++m_depth > kMaxGraphicsStateDepth) {
                m_failure = Error(format("content stream nests q/Q more than %d levels deep",
                                         kMaxGraphicsStateDepth));
                return false;
            }
            if (op == "Q" && m_depth > 0) --m_depth;
            m_out += op;
            if (op == "BI") m_inlineDict = true;
            if (op == "ID") return passImageData(op);
        }
        endGroup();
        return true;
    }

    // After ID: one white-space byte, then the image data up to its EI, copied as they are. The
    // scan starts again at the EI.
    bool passImageData(std::string_view id) {
        m_inlineDict = false;
        m_intentValueNext = false;
        std::size_t at = offsetOf(id) + id.size();
        if (at < m_content.size()) m_out += m_content[at++];
        endGroup();
        const std::size_t end = endOfInlineImageData(m_content, at);
        m_out.append(m_content.substr(at, end - at));
        m_resume = end;
        return false;
    }

    // Removes the operands of the operator at hand, which goes with them.
    void dropGroup() {
        m_out.resize(m_groupStart);
        if (!m_out.empty() && !std::isspace(static_cast<unsigned char>(m_out.back())))
            m_out += '\n';
    }

    void endGroup() {
        m_groupStart = m_out.size();
        m_operandCount = 0;
        m_lastName.clear();
    }

    const std::string_view m_content;
    const bool m_languages;
    Repairs& m_repairs;
    std::string m_out;
    bool m_changed = false;
    std::optional<Error> m_failure;
    std::size_t m_resume = 0;    // where the scan starts again once it stops
    std::size_t m_groupStart = 0; // where the operands of the next operator begin in m_out
    int m_operandCount = 0;      // operands since the last operator, at nesting level 0
    std::string m_lastName;      // the last name operand, for `ri`
    int m_nesting = 0;           // open arrays and dictionaries
    int m_depth = 0;             // q/Q nesting
    bool m_inlineDict = false;   // between BI and ID
    bool m_intentValueNext = false;
    std::string m_heldLang;      // "/Lang" of a property list and the layout after it, held
    bool m_holdingLang = false;  // back until its value shows whether the entry stays
};

} // namespace

Result<std::optional<std::string>> conformContent(std::string_view content, bool languages,
                                                  Repairs& repairs) {
    if (!mayNeedRepair(content, languages)) return std::optional<std::string>();
    return ContentRepair(content, languages, repairs).run();
}

} // namespace nuvra::fixer::conformance
