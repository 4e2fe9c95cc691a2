/*
 * Brings language tags, structure types and the tagged mark into the form level A asks for.
 * fixLanguage keeps a tag that isValidLanguageTag accepts; otherwise repairedLanguageTag rebuilds
 * the text and puts the result through the same check, so a tag is written only after passing it.
 * mapStructureTypes edits the role map first and then walks the structure elements, judging their
 * types against the edited map. Changes are recorded in the Repairs the caller passes in.
 */
#include "fixer/conformance/level_a.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "fixer/rules/structure_rules.h"

namespace nuvra::fixer::conformance {
namespace {

// Empty subtags are kept, so "en--US" gives "en", "" and "US" and is later rejected, since no
// subtag test accepts an empty string. An empty tag gives one empty part, which is why callers may
// read the first part without a size check.
std::vector<std::string> splitSubtags(std::string_view tag) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dash = tag.find('-', start);
        parts.emplace_back(tag.substr(start, dash == std::string_view::npos ? dash : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return parts;
}

bool allOf(const std::string& s, int (*pred)(int)) {
    return std::all_of(s.begin(), s.end(),
                       [&](char c) { return pred(static_cast<unsigned char>(c)); });
}
bool alpha(const std::string& s, size_t lo, size_t hi) {
    return s.size() >= lo && s.size() <= hi && allOf(s, isalpha);
}
bool alnum(const std::string& s, size_t lo, size_t hi) {
    return s.size() >= lo && s.size() <= hi && allOf(s, isalnum);
}
bool digits(const std::string& s, size_t n) {
    return s.size() == n && allOf(s, isdigit);
}

// "x" followed by one or more subtags of one to eight letters or digits, from `i` to the end.
bool privateUseFrom(const std::vector<std::string>& p, size_t i) {
    if (i >= p.size() || (p[i] != "x" && p[i] != "X") || i + 1 == p.size()) return false;
    for (size_t k = i + 1; k < p.size(); ++k)
        if (!alnum(p[k], 1, 8)) return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool isValidLanguageTag(std::string_view tag) {
    auto p = splitSubtags(tag);
    if (privateUseFrom(p, 0)) return true;
    size_t i = 0;
    if (!alpha(p[i], 2, 3)) return false;
    ++i;
    // From here each step takes a subtag only if its shape fits, so the order of the steps is the
    // order the tag must follow: "zh-yue-Hant-HK" passes, while "zh-HK-Hant" stops at "Hant" and
    // is rejected.
    for (int ext = 0; ext < 3 && i < p.size() && alpha(p[i], 3, 3); ++ext)
        ++i;                                                         // extlang
    if (i < p.size() && alpha(p[i], 4, 4)) ++i;                      // script
    if (i < p.size() && (alpha(p[i], 2, 2) || digits(p[i], 3))) ++i; // region
    // A variant of four characters must start with a digit, as "1996" does; four letters have the
    // shape of a script.
    while (i < p.size() &&
           (alnum(p[i], 5, 8) ||
            (p[i].size() == 4 && std::isdigit(static_cast<unsigned char>(p[i][0])) &&
             alnum(p[i], 4, 4))))
        ++i; // variants
    while (i < p.size() && p[i].size() == 1 && p[i] != "x" && p[i] != "X" &&
           alnum(p[i], 1, 1)) { // extensions
        ++i;
        size_t first = i;
        while (i < p.size() && alnum(p[i], 2, 8))
            ++i;
        // A singleton needs at least one subtag after it: "en-u-ca" passes, "en-u" does not.
        if (i == first) return false;
    }
    return i == p.size() || privateUseFrom(p, i);
}

std::optional<std::string> repairedLanguageTag(std::string_view value) {
    std::string s(value);
    // A POSIX locale name ("de_DE.UTF-8@euro") carries its code set and modifier after the tag.
    s = s.substr(0, s.find_first_of(".@"));
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() of the reverse iterator points just past the last non-space character, so only
    // trailing space is erased.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    std::replace(s.begin(), s.end(), '_', '-');
    auto parts = splitSubtags(s);
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = lower(parts[i]);
        // Length alone picks the case after the first subtag: "zh_hant_tw" becomes "zh-Hant-TW".
        // The language itself stays in lower case.
        if (i > 0 && part.size() == 2 && alpha(part, 2, 2)) part = upper(part);
        if (i > 0 && part.size() == 4 && alpha(part, 4, 4))
            part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        out += (i ? "-" : "") + part;
    }
    if (!isValidLanguageTag(out)) return std::nullopt;
    return out;
}

void fixLanguage(Object dict, Repairs& repairs) {
    Object lang = dict.getKey("/Lang");
    if (!lang.isString()) return;
    std::string value = lang.getUTF8Value();
    if (isValidLanguageTag(value)) return;
    auto repaired = repairedLanguageTag(value);
    if (repaired) {
        dict.replaceKey("/Lang", Object::newString(*repaired));
    } else {
        dict.removeKey("/Lang");
    }
    // Keyed by the original text, so a bad tag found in many dictionaries makes one entry; an
    // empty value records that the tag was removed.
    repairs.languageTags[value] = repaired.value_or("");
}

void mapStructureTypes(Object catalog, Repairs& repairs) {
    Object tree = catalog.getKey("/StructTreeRoot");
    if (!tree.isDictionary()) return;
    Object roleMap = tree.getKey("/RoleMap");
    if (roleMap.isDictionary()) {
        // getKeys returns a set of its own, so entries can be removed during the loop. A standard
        // type mapped to another standard type is kept.
        for (const std::string& key : roleMap.getKeys()) {
            Object to = roleMap.getKey(key);
            if (rules::isStandardStructureType(std::string_view(key).substr(1)) &&
                !(to.isName() && rules::isStandardStructureType(std::string_view(to.getName()).substr(1)))) {
                roleMap.removeKey(key);
                ++repairs.mappedStructureTypes;
            }
        }
        // Each replacement is visible to the later tests. In a cycle of A to B to A, mapping A to
        // NonStruct already lets B reach a standard type, so only A is rewritten.
        for (const std::string& key : roleMap.getKeys()) {
            if (rules::reachesStandardType(roleMap, std::string_view(key).substr(1))) continue;
            roleMap.replaceKey(key, Object::newName("/NonStruct"));
            ++repairs.mappedStructureTypes;
        }
    }
    rules::forEachStructureElement(tree, [&](Object element) {
        const std::string type = element.getKey("/S").getName().substr(1);
        if (rules::reachesStandardType(roleMap, type)) return;
        // The role map is created only when a type needs it. The lambda holds the variable by
        // reference, so later elements see the new map and a type used many times is mapped and
        // counted once.
        if (!roleMap.isDictionary()) {
            roleMap = Object::newDictionary();
            tree.replaceKey("/RoleMap", roleMap);
        }
        roleMap.replaceKey("/" + type, Object::newName("/NonStruct"));
        ++repairs.mappedStructureTypes;
    });
}

void markTagged(Object catalog, Repairs& repairs) {
    Object markInfo = catalog.getKey("/MarkInfo");
    if (markInfo.isDictionary()) {
        Object marked = markInfo.getKey("/Marked");
        // A missing, false or non-boolean entry falls through and is set; the other entries of the
        // dictionary stay.
        if (marked.isBool() && marked.getBoolValue()) return;
        markInfo.replaceKey("/Marked", Object::newBool(true));
    } else {
        catalog.replaceKey("/MarkInfo", Object::parse("<< /Marked true >>"));
    }
    repairs.markedTagged = true;
}

} // namespace nuvra::fixer::conformance
