/*
 * Answers single questions about a font's dictionary, encoding and cmap subtables, and reports
 * nothing itself: FontChecker turns the answers into findings. The functions share no state beyond
 * a constant table of CMap names. StatedWidths is the exception in shape: its constructor reads
 * the width entries once, and its call operator then looks up one code at a time. Missing or
 * mistyped entries give a plain negative answer, such as false, an empty key or no value.
 */
#include <algorithm>

#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::rules {
namespace {

// Names are stored without the slash. The registry is left out: checkComposite supplies "Adobe"
// for every ordering but Identity.
struct PredefinedCMap {
    std::string_view name;
    std::string_view ordering;
};

// The predefined CMaps of PDF 1.7, with the Adobe collection their CIDs belong to.
constexpr PredefinedCMap kPredefinedCMaps[] = {
    {"GB-EUC-H", "GB1"},          {"GB-EUC-V", "GB1"},          {"GBpc-EUC-H", "GB1"},
    {"GBpc-EUC-V", "GB1"},        {"GBK-EUC-H", "GB1"},         {"GBK-EUC-V", "GB1"},
    {"GBKp-EUC-H", "GB1"},        {"GBKp-EUC-V", "GB1"},        {"GBK2K-H", "GB1"},
    {"GBK2K-V", "GB1"},           {"UniGB-UCS2-H", "GB1"},      {"UniGB-UCS2-V", "GB1"},
    {"UniGB-UTF16-H", "GB1"},     {"UniGB-UTF16-V", "GB1"},     {"B5pc-H", "CNS1"},
    {"B5pc-V", "CNS1"},           {"HKscs-B5-H", "CNS1"},       {"HKscs-B5-V", "CNS1"},
    {"ETen-B5-H", "CNS1"},        {"ETen-B5-V", "CNS1"},        {"ETenms-B5-H", "CNS1"},
    {"ETenms-B5-V", "CNS1"},      {"CNS-EUC-H", "CNS1"},        {"CNS-EUC-V", "CNS1"},
    {"UniCNS-UCS2-H", "CNS1"},    {"UniCNS-UCS2-V", "CNS1"},    {"UniCNS-UTF16-H", "CNS1"},
    {"UniCNS-UTF16-V", "CNS1"},   {"83pv-RKSJ-H", "Japan1"},    {"90ms-RKSJ-H", "Japan1"},
    {"90ms-RKSJ-V", "Japan1"},    {"90msp-RKSJ-H", "Japan1"},   {"90msp-RKSJ-V", "Japan1"},
    {"90pv-RKSJ-H", "Japan1"},    {"Add-RKSJ-H", "Japan1"},     {"Add-RKSJ-V", "Japan1"},
    {"EUC-H", "Japan1"},          {"EUC-V", "Japan1"},          {"Ext-RKSJ-H", "Japan1"},
    {"Ext-RKSJ-V", "Japan1"},     {"H", "Japan1"},              {"V", "Japan1"},
    {"UniJIS-UCS2-H", "Japan1"},  {"UniJIS-UCS2-V", "Japan1"},  {"UniJIS-UCS2-HW-H", "Japan1"},
    {"UniJIS-UCS2-HW-V", "Japan1"}, {"UniJIS-UTF16-H", "Japan1"}, {"UniJIS-UTF16-V", "Japan1"},
    {"KSC-EUC-H", "Korea1"},      {"KSC-EUC-V", "Korea1"},      {"KSCms-UHC-H", "Korea1"},
    {"KSCms-UHC-V", "Korea1"},    {"KSCms-UHC-HW-H", "Korea1"}, {"KSCms-UHC-HW-V", "Korea1"},
    {"KSCpc-EUC-H", "Korea1"},    {"UniKS-UCS2-H", "Korea1"},   {"UniKS-UCS2-V", "Korea1"},
    {"UniKS-UTF16-H", "Korea1"},  {"UniKS-UTF16-V", "Korea1"},  {"Identity-H", "Identity"},
    {"Identity-V", "Identity"},
};

bool isAllowedBase(Object name) {
    return name.isName() &&
           (name.getName() == "/WinAnsiEncoding" || name.getName() == "/MacRomanEncoding");
}

} // namespace

// The slash is optional because /Encoding and /UseCMap values carry one, while names taken from a
// "usecmap" line do not. `ordering` is written only on a match, so "/EUC-H" gives "Japan1" and an
// unknown name leaves the caller's string as it was.
bool isPredefinedCMap(std::string_view name, std::string* ordering) {
    if (name.starts_with('/')) name.remove_prefix(1);
    for (const PredefinedCMap& cmap : kPredefinedCMaps) {
        if (cmap.name != name) continue;
        if (ordering) *ordering = cmap.ordering;
        return true;
    }
    return false;
}

// All three entries must be present with the right type; a partial collection gives nothing, and
// checkComposite then makes no comparison.
std::optional<SystemInfo> readSystemInfo(Object value) {
    auto info = resolveDictionary(value);
    if (!info || !info->isDictionary()) return std::nullopt;
    Object r = info->getKey("/Registry"), o = info->getKey("/Ordering"),
           s = info->getKey("/Supplement");
    if (!r.isString() || !o.isString() || !s.isInteger()) return std::nullopt;
    return SystemInfo{r.getStringValue(), o.getStringValue(), s.getIntValue()};
}

// The CMap may be newer than the font but not older: supplement 2 under 4 agrees, 5 under 4 does
// not. The -1 that checkComposite uses for a predefined CMap would fail here, so it compares those
// itself.
bool collectionsAgree(const SystemInfo& font, const SystemInfo& cmap) {
    return font.registry == cmap.registry && font.ordering == cmap.ordering &&
           font.supplement <= cmap.supplement;
}

// Returns the first key that holds a stream, slash included, or an empty string when no program is
// embedded.
std::string embeddedProgramKey(Object descriptor) {
    if (!descriptor.isDictionary()) return {};
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        Object program = descriptor.getKey(key);
        if (program.isStream()) return key;
    }
    return {};
}

bool hasCidToGidMap(PdfDocument& doc, Object cidFont) {
    Object map = cidFont.getKey("/CIDToGIDMap");
    // Followed by number alone, as everywhere in the engine.
    if (map.isIndirect()) return doc.objectByNumber(map.getObjectID()).isStream();
    // A missing map is null, not a name, and so ends here as false.
    return map.isName() && map.getName() == "/Identity";
}

StatedWidths::StatedWidths(PdfDocument& doc, Object fontDict, Object descriptor) {
    m_widths = fontDict.getKey("/Widths");
    if (m_widths.isIndirect()) m_widths = doc.objectByNumber(m_widths.getObjectID());
    Object firstChar = fontDict.getKey("/FirstChar");
    // The clamp precedes the narrowing to int, so an extreme /FirstChar cannot wrap or overflow
    // the subtraction in the lookup.
    if (firstChar.isInteger())
        m_first = static_cast<int>(std::clamp<long long>(firstChar.getIntValue(), 0, 255));
    // A count of 0 sends every lookup to the missing width.
    m_count = m_widths.isArray() ? m_widths.getArrayNItems() : 0;
    Object missing =
        descriptor.isDictionary() ? descriptor.getKey("/MissingWidth") : Object::newNull();
    if (missing.isNumber()) m_missing = missing.getNumericValue();
}

// With /FirstChar 32 and three widths, code 33 reads item 1, while code 35 gives index 3 and falls
// back to the missing width, as does an item that is not a number.
double StatedWidths::operator()(int code) const {
    const int at = code - m_first;
    if (at < 0 || at >= m_count) return m_missing;
    Object width = m_widths.getArrayItem(at);
    return width.isNumber() ? width.getNumericValue() : m_missing;
}

// Six capital letters and a plus sign, as in "ABCDEF+Name". The size test comes first so that
// index 6 exists.
bool isSubsetName(std::string_view name) {
    if (name.starts_with('/')) name.remove_prefix(1);
    if (name.size() < 7 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool isSymbolicFont(Object descriptor) {
    if (!descriptor.isDictionary()) return false;
    Object flags = descriptor.getKey("/Flags");
    // The value 4 is the Symbolic flag: /Flags 36 (32 + 4) is symbolic, 32 is not. Without integer
    // flags the font counts as non-symbolic.
    return flags.isInteger() && (flags.getIntValue() & 4) != 0;
}

// Takes the name without its slash. Outside the glyph list only names beginning with "u" that
// resolve to a character pass; a suffix or a joined name, such as "u0041.alt" or "u0041_u0042",
// does not.
bool isReadableGlyphName(std::string_view name) {
    if (fonts::isGlyphListName(name)) return true;
    return name.starts_with("u") && fonts::unicodeForGlyphName(name) != 0 &&
           name.find('.') == std::string_view::npos && name.find('_') == std::string_view::npos;
}

bool hasAllowedNonSymbolicEncoding(Object fontDict, bool windowsUnicode) {
    Object encoding = fontDict.getKey("/Encoding");
    if (encoding.isName()) return isAllowedBase(encoding);
    // A dictionary must name its base encoding; a missing /BaseEncoding fails like a wrong one.
    if (!encoding.isDictionary() || !isAllowedBase(encoding.getKey("/BaseEncoding"))) return false;
    Object differences = encoding.getKey("/Differences");
    if (differences.isNull()) return true;
    if (!differences.isArray()) return false;
    // An empty array changes no code, so it passes without a Windows Unicode cmap.
    if (differences.getArrayNItems() > 0 && !windowsUnicode) return false;
    for (int i = 0; i < differences.getArrayNItems(); ++i) {
        Object item = differences.getArrayItem(i);
        // Numbers in the array only set the next code and are skipped. The slash is dropped
        // because the glyph names are looked up without it.
        if (item.isName() && !isReadableGlyphName(item.getName().substr(1))) return false;
    }
    return true;
}

// One subtable other than (3,0) is enough, whatever else is there; an empty list fails.
bool hasNonSymbolicCmap(const std::vector<fonts::CmapEncoding>& encodings) {
    return std::any_of(encodings.begin(), encodings.end(), [](const fonts::CmapEncoding& e) {
        return !(e.platform == 3 && e.encoding == 0);
    });
}

// A lone subtable passes whatever its platform and encoding, so (1,0) alone is accepted, but (1,0)
// with (3,1) is not. An empty list fails.
bool hasSymbolicCmap(const std::vector<fonts::CmapEncoding>& encodings) {
    return encodings.size() == 1 ||
           std::find(encodings.begin(), encodings.end(), fonts::CmapEncoding{3, 0}) !=
               encodings.end();
}

} // namespace nuvra::fixer::rules
