#include "fixer/rules/text_rules.h"

#include <array>
#include <cstdio>
#include <set>
#include <string_view>

#include <exception>
#include <optional>
#include <string>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/fonts/programs/cid_to_gid.h"
#include "fixer/rules/families.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::rules {
namespace {

constexpr RuleRef kRules[] = {
    {"6.2.11.7.2", 1},
    {"6.2.11.7.2", 2},
    {"6.2.11.8", 1},
};

std::string nameOf(Object value) { return value.isName() ? value.getName() : std::string(); }

std::string codeText(std::uint32_t code, bool twoBytes) {
    char text[16];
    std::snprintf(text, sizeof text, "code 0x%0*X", twoBytes ? 4 : 2, code);
    return text;
}

// Characters a Unicode mapping must not give: NUL and the byte-order marks.
bool isForbiddenCharacter(char32_t c) { return c == 0 || c == 0xFEFF || c == 0xFFFE; }

// The Adobe collections whose CIDs readers map to Unicode without a ToUnicode CMap.
bool isMappedCollection(Object cidFont) {
    const std::optional<SystemInfo> info = readSystemInfo(cidFont.getKey("/CIDSystemInfo"));
    return info && info->registry == "Adobe" &&
           (info->ordering == "GB1" || info->ordering == "CNS1" || info->ordering == "Japan1" ||
            info->ordering == "Korea1");
}

class TextChecker {
public:
    TextChecker(CheckContext& context, Findings& findings)
        : m_doc(context.doc()), m_findings(findings), m_unicode(context.level() >= Level::U) {}

    // The codes `font` shows (all of them: the rules hold whatever the render mode).
    void check(Object font, const std::set<std::uint32_t>& codes) {
        const Location at{font.getObjectID(), 0};
        const std::string subtype = nameOf(font.getKey("/Subtype"));
        std::optional<fonts::CodeUnicodeMap> toUnicode;
        if (m_unicode) toUnicode = readToUnicode(font);
        if (subtype == "/Type0") return checkComposite(font, codes, toUnicode, at);

        // Simple fonts: glyph names through the encoding. A Type 1 or Type 3 program's own
        // encoding is not read here: without /Encoding their names are not known.
        const bool trueType = subtype == "/TrueType";
        Object descriptor = font.getKey("/FontDescriptor");
        const bool symbolicTrueType = trueType && isSymbolicFont(descriptor);
        const bool namesKnown = font.hasKey("/Encoding") || trueType || !descriptor.isDictionary() ||
                                embeddedProgramKey(descriptor).empty();
        const std::string baseFontName = nameOf(font.getKey("/BaseFont"));
        std::string_view baseFont = baseFontName;
        std::string_view kind = subtype;
        baseFont.remove_prefix(baseFont.empty() ? 0 : 1);
        kind.remove_prefix(kind.empty() ? 0 : 1);
        std::array<bool, 256> differs{};
        const fonts::CodeNames names = fonts::resolveCodeNames(
            font, fonts::baseEncodingNames(fonts::builtinEncoding(baseFont, kind)), &differs);
        for (std::uint32_t code : codes) {
            if (code > 255) continue;
            const std::string& name = names[code];
            if (differs[code] && name == ".notdef")
                m_findings.report("6.2.11.8", 1, at, codeText(code, false));
            if (!m_unicode) continue;
            if (mappedByToUnicode(toUnicode, code, at, false)) continue;
            if (symbolicTrueType && !font.hasKey("/Encoding")) {
                m_findings.report("6.2.11.7.2", 1, at, codeText(code, false));
                continue;
            }
            if (!namesKnown) continue;
            if (fonts::unicodeForGlyphName(name) == 0)
                m_findings.report("6.2.11.7.2", 1, at,
                                  codeText(code, false) + (name.empty() ? "" : " /" + name));
        }
    }

private:
    std::optional<fonts::CodeUnicodeMap> readToUnicode(Object font) {
        Object stream = font.getKey("/ToUnicode");
        if (!stream.isStream()) return std::nullopt;
        auto decoded = m_doc.decodeStream(stream);
        if (!decoded) return std::nullopt;
        return fonts::parseToUnicode(*decoded);
    }

    // True when ToUnicode maps `code`; reports a mapping to a character no text may hold.
    bool mappedByToUnicode(const std::optional<fonts::CodeUnicodeMap>& map, std::uint32_t code,
                           Location at, bool twoBytes) {
        if (!map) return false;
        auto found = map->find(code);
        if (found == map->end()) return false;
        if (isForbiddenCharacter(found->second))
            m_findings.report("6.2.11.7.2", 2, at, codeText(code, twoBytes));
        return true;
    }

    // Composite fonts whose codes are known: those with an Identity CMap, where code = CID.
    void checkComposite(Object font, const std::set<std::uint32_t>& codes,
                        const std::optional<fonts::CodeUnicodeMap>& toUnicode, Location at) {
        Object descendants = font.getKey("/DescendantFonts");
        Object cidFont = descendants.isArray() && descendants.getArrayNItems() > 0
                             ? descendants.getArrayItem(0)
                             : Object::newNull();
        std::optional<fonts::CidToGid> map;
        if (cidFont.isDictionary() && nameOf(cidFont.getKey("/Subtype")) == "/CIDFontType2")
            map = fonts::CidToGid::of(m_doc, cidFont);
        const bool collectionMapped = cidFont.isDictionary() && isMappedCollection(cidFont);
        for (std::uint32_t code : codes) {
            const std::uint32_t glyph = map ? map->glyphFor(code) : code;
            if (compositeCodeSelectsNotDef(code, glyph))
                m_findings.report("6.2.11.8", 1, at, codeText(code, true));
            if (!m_unicode) continue;
            if (mappedByToUnicode(toUnicode, code, at, true) || collectionMapped) continue;
            m_findings.report("6.2.11.7.2", 1, at, codeText(code, true));
        }
    }

    PdfDocument& m_doc;
    Findings& m_findings;
    bool m_unicode; // the Unicode rules apply at the level checked
};

// The text every font shows, as read from all content once. Fonts whose text could not be read
// completely are checked for the codes that could be read.
void run(CheckContext& context, Findings& findings) {
    const FontUsage& usage = context.fontUsage();
    TextChecker checker(context, findings);
    for (const auto& [key, codes] : usage.codes) {
        if (codes.empty()) continue;
        try {
            Object font = context.doc().object(key);
            if (font.isDictionary()) checker.check(font, codes);
        } catch (const std::exception&) {
            // A damaged font object: the others are still checked.
        }
    }
}

} // namespace

const Family& textFamily() {
    static const Family family{"text", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
