/*
 * Works out which named glyph and width each code of a simple font selects in its embedded
 * program, and mends /CharSet and /Widths to match. agreeWithNamedProgram drives the rest: it
 * finds the program's key, decodes and reads the program, compares the /CharSet names with the
 * program's, then walks the 256 codes through NamedProgramCodes against the stated widths. Codes
 * that disagree go to rewriteWidths, which the TrueType side uses as well.
 */
#include "fixer/fonts/type1_agreement.h"

#include <cmath>
#include <map>

#include "fixer/fonts/truetype_agreement.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {
namespace {

// A name of /Differences or of an encoding without its slash.
std::string bare(const std::string& name) {
    // Drops one leading slash at most, so "/A" and "A" both come out as "A".
    return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

} // namespace

// /FontFile wins when both keys hold streams. The empty key tells agreeWithNamedProgram that there
// is nothing to do.
std::string namedProgramKey(Object descriptor) {
    if (!descriptor.isDictionary()) return {};
    if (descriptor.getKey("/FontFile").isStream()) return "/FontFile";
    Object file3 = descriptor.getKey("/FontFile3");
    if (!file3.isStream()) return {};
    Object subtype = file3.getDict().getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Type1C" ? "/FontFile3" : std::string();
}

// The key alone picks the parser; the bytes are not examined to tell the formats apart, so the two
// must come from the same descriptor.
std::optional<ProgramWidths> readNamedProgram(std::string_view key, std::string_view bytes) {
    if (key == "/FontFile") return readType1Widths(bytes);
    if (key == "/FontFile3") return readCffWidths(bytes);
    return std::nullopt;
}

// Keeps a reference to the program, not a copy, so the program must outlive this object. The names
// lose their slash once, here, because the lookups in byName go by bare names.
NamedProgramCodes::NamedProgramCodes(Object fontDict, const ProgramWidths& program)
    : m_program(program), m_names(resolveCodeNames(fontDict, program.builtinEncoding)) {
    for (std::string& name : m_names) name = bare(name);
}

// A code named .notdef counts as having no glyph even when the program holds one. The range check
// comes first because the code indexes the name table.
bool NamedProgramCodes::hasGlyph(int code) const {
    if (code < 0 || code > 255) return false;
    const std::string& name = m_names[static_cast<std::size_t>(code)];
    return !name.empty() && name != ".notdef" && m_program.byName.contains(name);
}

// Falls back in steps: the code's own name, then .notdef, then 0. With A at 722 and .notdef at
// 250, a code named A gives 722, and one with an unknown name, or out of range, gives 250.
double NamedProgramCodes::widthOf(int code) const {
    const std::string* name =
        code >= 0 && code <= 255 ? &m_names[static_cast<std::size_t>(code)] : nullptr;
    auto found = name ? m_program.byName.find(*name) : m_program.byName.end();
    if (found == m_program.byName.end()) found = m_program.byName.find(".notdef");
    return found == m_program.byName.end() ? 0 : found->second;
}

std::set<std::string> programGlyphNames(const ProgramWidths& program) {
    std::set<std::string> names;
    for (const auto& [name, width] : program.byName)
        if (name != ".notdef") names.insert(name);
    return names;
}

// A name runs from its slash to the next one or to the end, less trailing white space, so "/A /B"
// gives A and B. Text before the first slash is ignored, empty names are skipped and repeats
// merge.
std::set<std::string> charSetNames(std::string_view charSet) {
    std::set<std::string> names;
    std::size_t at = charSet.find('/');
    while (at != std::string_view::npos) {
        const std::size_t next = charSet.find('/', at + 1);
        std::string_view name =
            charSet.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\r' ||
                                 name.back() == '\t'))
            name.remove_suffix(1);
        if (!name.empty()) names.emplace(name);
        at = next;
    }
    return names;
}

Type1Agreement agreeWithNamedProgram(PdfDocument& doc, Object fontDict,
                                     const std::set<std::uint32_t>* shownCodes) {
    Type1Agreement result;
    Object descriptor = fontDict.getKey("/FontDescriptor");
    const std::string key = namedProgramKey(descriptor);
    if (key.empty()) return result;
    auto bytes = doc.decodeStream(descriptor.getKey(key));
    if (!bytes) return result;
    const std::optional<ProgramWidths> program = readNamedProgram(key, *bytes);
    // A CID-keyed program selects its glyphs by number, so names cannot match codes to them; one
    // without names would make every shown code look missing.
    if (!program || program->cidKeyed || program->byName.empty()) return result;

    // A /CharSet lists every glyph of the program, and only those.
    Object charSet = descriptor.getKey("/CharSet");
    if (charSet.isString()) {
        const std::set<std::string> glyphs = programGlyphNames(*program);
        // Sets are compared, so a different order or a repeated name causes no rewrite.
        if (charSetNames(charSet.getStringValue()) != glyphs) {
            std::string listed;
            // The set iterates in sorted order, so glyphs B and A are written "/A/B" whatever
            // their order in the program.
            for (const std::string& name : glyphs) listed += "/" + name;
            descriptor.replaceKey("/CharSet", Object::newString(listed));
            result.charSetRewritten = true;
        }
    }

    const NamedProgramCodes codes(fontDict, *program);
    const rules::StatedWidths stated(doc, fontDict, descriptor);
    const int first = stated.first();
    const int count = stated.count();
    // Codes compared: those of /Widths with a glyph, and every shown code (a missing one draws
    // .notdef).
    std::map<int, std::int64_t> wanted;
    for (int code = 0; code < 256; ++code) {
        const bool glyph = codes.hasGlyph(code);
        const bool shown = shownCodes && shownCodes->contains(static_cast<std::uint32_t>(code));
        if (!glyph && shown) result.missing.push_back(static_cast<std::uint32_t>(code));
        const bool listed = code >= first && code < first + count;
        if (!shown && (!glyph || !listed)) continue;
        const double width = codes.widthOf(code);
        // The comparison uses the exact width, but the map holds integers: 500.6 is written as
        // 501.
        if (!rules::widthAgrees(stated(code), width))
            wanted[code] = static_cast<std::int64_t>(std::lround(width));
    }
    // Does nothing when no code disagreed, so correct /Widths are not rebuilt.
    rewriteWidths(fontDict, stated, wanted);
    result.widthsRewritten = static_cast<int>(wanted.size());
    return result;
}

} // namespace nuvra::fixer::fonts
