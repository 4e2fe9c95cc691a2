/*
 * Reports where a level A document falls short on tagging, language tags and structure types. The
 * family entry point skips other levels, then one StructureCheck goes from the catalog to the
 * structure tree, its role map and lastly its elements. The role map has to be stored before the
 * walk, because each element's type is resolved through it. Faults of the map itself are reported
 * once per map entry, while a type that resolves to nothing standard is reported at the element
 * using it. The two exported helpers hold the type lookup and the tree walk and need no
 * StructureCheck.
 */
#include "fixer/rules/structure_rules.h"

#include <array>
#include <exception>
#include <set>
#include <string>

#include "fixer/conformance/level_a.h"
#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

constexpr std::array<std::string_view, 49> kStandardTypes = {
    "Document", "Part",    "Art",       "Sect",     "Div",     "BlockQuote", "Caption",
    "TOC",      "TOCI",    "Index",     "NonStruct", "Private", "P",         "H",
    "H1",       "H2",      "H3",        "H4",       "H5",      "H6",         "L",
    "LI",       "Lbl",     "LBody",     "Table",    "TR",      "TH",         "TD",
    "THead",    "TBody",   "TFoot",     "Span",     "Quote",   "Note",       "Reference",
    "BibEntry", "Code",    "Link",      "Annot",    "Ruby",    "RB",         "RT",
    "RP",       "Warichu", "WT",        "WP",       "Figure",  "Formula",    "Form"};

constexpr RuleRef kRules[] = {
    {"6.7.2.2", 1}, {"6.7.3.3", 1}, {"6.7.3.4", 1}, {"6.7.3.4", 2}, {"6.7.3.4", 3}, {"6.7.4", 1},
};

// Counts recursion levels, not elements: an array takes one level and each dictionary in it
// another. Where every /K is an array, elements sit at depths 1, 3, 5 up to 199, so 100 nested
// elements are reached.
constexpr int kMaxDepth = 200;
constexpr std::size_t kMaxElements = 2'000'000;

// The empty string stands for "no name here", and callers end their lookups on it.
std::string nameOf(Object value) {
    return value.isName() ? value.getName().substr(1) : std::string();
}

class StructureCheck {
public:
    StructureCheck(CheckContext& context, Findings& findings)
        : m_context(context), m_findings(findings) {}

    void run() {
        auto root = m_context.doc().catalog();
        if (!root) return;
        Object catalog = *root;
        const int catalogNumber = objectNumber(catalog);
        Object markInfo = catalog.getKey("/MarkInfo");
        Object marked = markInfo.isDictionary() ? markInfo.getKey("/Marked") : Object::newNull();
        // A missing /MarkInfo, a missing /Marked and a value that is no boolean all count as not
        // marked.
        if (!(marked.isBool() && marked.getBoolValue()))
            m_findings.report("6.7.2.2", 1, {catalogNumber, 0});
        // Done before the tree is looked up, so the catalog's language is checked even when there
        // is no tree.
        language(catalog);
        Object tree = catalog.getKey("/StructTreeRoot");
        if (!tree.isDictionary()) {
            m_findings.report("6.7.3.3", 1, {catalogNumber, 0});
            return;
        }
        m_roleMap = tree.getKey("/RoleMap");
        roleMap(objectNumber(tree));
        forEachStructureElement(tree, [this](Object node) { element(node); });
    }

private:
    void language(Object dict) {
        Object lang = dict.getKey("/Lang");
        if (!lang.isString()) return;
        const std::string tag = lang.getUTF8Value();
        if (!tag.empty() && !conformance::isValidLanguageTag(tag))
            m_findings.report("6.7.4", 1, {objectNumber(dict), 0}, "/Lang (" + tag + ")");
    }

    // Cycles and standard types mapped away, judged once on the whole map.
    void roleMap(int treeNumber) {
        if (!m_roleMap.isDictionary()) return;
        // A role map written directly inside the tree root has no object number of its own, so its
        // findings are placed at the root.
        const int number = m_roleMap.isIndirect() ? m_roleMap.getObjectID() : treeNumber;
        for (const std::string& key : m_roleMap.getKeys()) {
            const std::string from = key.substr(1);
            const std::string to = nameOf(m_roleMap.getKey(key));
            if (isStandardStructureType(from) && !to.empty() && !isStandardStructureType(to))
                m_findings.report("6.7.3.4", 3, {number, 0}, from + " -> " + to);
            // Holds the starting type too, so with A -> B and B -> A the chain from A stops on its
            // return to A. Each key leading into a cycle gets its own finding, here one for A and
            // one for B.
            std::set<std::string> seen{from};
            // A chain ends at the first standard type (a standard type mapped to itself, as
            // some producers write, is no cycle).
            for (std::string at = to; !at.empty() && !isStandardStructureType(at);
                 at = nameOf(m_roleMap.getKey("/" + at))) {
                if (!seen.insert(at).second) {
                    m_findings.report("6.7.3.4", 2, {number, 0}, from + " -> ... -> " + at);
                    break;
                }
            }
        }
    }

    void element(Object node) {
        const std::string type = nameOf(node.getKey("/S"));
        const Location where{objectNumber(node), m_context.pageNumber(node.getKey("/Pg"))};
        try {
            if (!reachesStandardType(m_roleMap, type)) m_findings.report("6.7.3.4", 1, where, "/S /" + type);
            // An exception here drops only the rest of this element's checks, and the walk goes on
            // with the next one.
            language(node);
        } catch (const std::exception&) {
        }
    }

    CheckContext& m_context;
    Findings& m_findings;
    Object m_roleMap;
};

void walkElements(Object node, int depth, std::set<QPDFObjGen>& visited,
                  const std::function<void(Object)>& visit) {
    // Direct objects never enter `visited`, so for them the depth is the only bound.
    if (depth > kMaxDepth || visited.size() > kMaxElements) return;
    if (node.isArray()) {
        for (auto& item : node.aitems()) walkElements(item, depth + 1, visited, visit);
        return;
    }
    if (!node.isDictionary()) return; // a marked-content identifier
    const std::string kind = nameOf(node.getKey("/Type"));
    if (kind == "MCR" || kind == "OBJR") return;
    // Marked before its children are walked, so a child pointing back to an ancestor ends there
    // instead of recursing.
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
    // A dictionary without a name in /S is not visited, but its children still are.
    if (node.getKey("/S").isName()) visit(node);
    walkElements(node.getKey("/K"), depth + 1, visited, visit);
}

void run(CheckContext& context, Findings& findings) {
    if (context.level() != Level::A) return; // every rule here is of level A
    StructureCheck(context, findings).run();
}

} // namespace

bool isStandardStructureType(std::string_view type) {
    for (std::string_view standard : kStandardTypes)
        if (type == standard) return true;
    return false;
}

bool reachesStandardType(Object roleMap, std::string_view type) {
    std::set<std::string> seen;
    // The insertion is also the cycle test: a type met twice ends the loop with false. The type
    // itself is tested before the map is consulted, so a standard type passes without any map.
    for (std::string at(type); !at.empty() && seen.insert(at).second;) {
        if (isStandardStructureType(at)) return true;
        if (!roleMap.isDictionary()) return false;
        at = nameOf(roleMap.getKey("/" + at));
    }
    return false;
}

void forEachStructureElement(Object treeRoot, const std::function<void(Object)>& visit) {
    std::set<QPDFObjGen> visited;
    walkElements(treeRoot.getKey("/K"), 0, visited, visit);
}

const Family& structureFamily() {
    static const Family family{"logical structure", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
