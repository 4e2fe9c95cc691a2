/*
 * Checks what a PDF states about itself as a whole: permissions, optional content, alternate
 * presentations, requirements, presentation steps and embedded files. runDocument() goes through
 * the catalog, the pages and then the nested values, where FileDictWalk gathers the embedded file
 * streams that are judged last. Judging one parses it as a document of its own and, for a PDF/A-2
 * claim, runs the families on it, runDocument() included, so the embedding depth travels as an
 * argument through this recursion. The predicates after the unnamed namespace keep no state
 * between calls.
 */
#include "fixer/rules/document_rules.h"

#include <exception>
#include <set>
#include <string>

#include "fixer/rules/check.h"
#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// Direct objects nest only as deep as the parser allowed; this bounds the walk all the same.
constexpr int kMaxNesting = 64;
// Embedded files are checked inside embedded files this deep, no deeper.
constexpr int kMaxEmbeddingDepth = 2;
// An embedded PDF larger than this is not opened (nothing is reported about it).
constexpr std::size_t kMaxEmbeddedBytes = 64u << 20;

const RuleRef kRules[] = {
    {"6.1.12", 1}, {"6.1.12", 2}, {"6.8", 2},  {"6.8", 5},  {"6.9", 1},  {"6.9", 2},
    {"6.9", 3},    {"6.9", 4},    {"6.10", 1}, {"6.10", 2}, {"6.11", 1},
};

void checkPermissions(Object catalog, Findings& findings) {
    Object perms = catalog.getKey("/Perms");
    if (!perms.isDictionary()) return;
    // An object number of 0 counts as none here, so the finding falls back to the catalog.
    const int where = objectNumber(perms) ? objectNumber(perms) : objectNumber(catalog);
    for (const std::string& key : perms.getKeys())
        if (!isAllowedPermissionKey(key)) findings.report("6.1.12", 1, {where, 0}, key);
    Object signature = perms.getKey("/DocMDP");
    if (!signature.isDictionary()) return;
    Object references = signature.getKey("/Reference");
    if (!references.isArray()) return;
    for (auto& reference : references.aitems()) {
        if (!reference.isDictionary()) continue;
        for (const char* key : {"/DigestLocation", "/DigestMethod", "/DigestValue"})
            if (reference.hasKey(key)) {
                const int at = objectNumber(reference) ? objectNumber(reference)
                                                       : objectNumber(signature);
                findings.report("6.1.12", 2, {at, 0}, key);
                // One finding per reference: with both /DigestMethod and /DigestValue present, the
                // report names /DigestMethod alone.
                break;
            }
    }
}

// Adds the object ids in `order` to `out`, going down into nested arrays. Arrays are tested first
// because an array may itself be an indirect object, and its id is no group. Labels and other
// direct items are passed over: [5 0 R [(Layer) 6 0 R]] yields objects 5 and 6.
void collectOrdered(Object order, int depth, std::set<QPDFObjGen>& out) {
    // The outermost array is depth 0, so depths 0 to 64 are read; groups nested deeper are left
    // out and then count as not ordered.
    if (depth > kMaxNesting) return;
    for (auto& item : order.aitems()) {
        if (item.isArray())
            collectOrdered(item, depth + 1, out);
        else if (item.isIndirect())
            out.insert(item.getObjGen());
    }
}

void checkOptionalContent(Object catalog, Findings& findings) {
    Object properties = catalog.getKey("/OCProperties");
    if (!properties.isDictionary()) return;
    std::vector<Object> groups = optionalContentGroups(properties);
    const int owner = objectNumber(properties) ? objectNumber(properties) : objectNumber(catalog);
    std::set<std::string> names;
    for (Object& config : optionalContentConfigs(properties)) {
        const int where = objectNumber(config) ? objectNumber(config) : owner;
        Object name = config.getKey("/Name");
        // Unnamed configurations stay out of the set, so two of them give two test 1 findings and
        // no duplicate. Names are compared by their stored bytes; the UTF-8 form is for the
        // report.
        if (!name.isString() || name.getStringValue().empty())
            findings.report("6.9", 1, {where, 0});
        else if (!names.insert(name.getStringValue()).second)
            findings.report("6.9", 2, {where, 0}, name.getUTF8Value());
        Object order = config.getKey("/Order");
        if (order.isArray()) {
            std::set<QPDFObjGen> ordered = orderedGroups(order);
            for (Object& group : groups)
                if (!ordered.contains(group.getObjGen())) {
                    findings.report("6.9", 3, {where, 0},
                                    "group " + std::to_string(group.getObjectID()) + " not in Order");
                    break;
                }
        }
        if (config.hasKey("/AS")) findings.report("6.9", 4, {where, 0});
    }
}

// File dictionaries with embedded files, wherever they sit (annotations, the EmbeddedFiles
// name tree, other file dictionaries' related files); the embedded file streams they name.
class FileDictWalk {
public:
    explicit FileDictWalk(Findings& findings) : m_findings(findings) {}

    // One dictionary of the walk; streams' dictionaries hold no file dictionaries.
    void visit(Object value, int owner) {
        if (!value.isDictionary()) return;
        Object files = value.getKey("/EF");
        if (!files.isDictionary()) return;
        if (lacksEmbeddedFileNames(value))
            m_findings.report("6.8", 2, {owner, 0}, value.hasKey("/F") ? "no UF" : "no F");
        // The same stream may sit under both F and UF; m_seen keeps it from being judged and
        // reported twice, here and across file dictionaries.
        for (auto& [key, file] : files.ditems())
            if (file.isStream() && m_seen.insert(file.getObjGen()).second) embedded.push_back(file);
    }

    std::vector<Object> embedded;

private:
    Findings& m_findings;
    std::set<QPDFObjGen> m_seen;
};

void runDocument(CheckContext& context, Findings& findings, int embeddingDepth);

// What keeps an embedded file from being an archival file: not a PDF, no PDF/A-1 or PDF/A-2
// identification, or (for a PDF/A-2 file) the rules of level B it breaks. Empty when nothing
// certain is wrong. A PDF/A-1 file is taken at its word: its rules differ from these.
std::string embeddedFault(PdfDocument& doc, Object stream, int embeddingDepth) {
    bool overLimit = false;
    auto data = doc.decodeStream(stream, kMaxEmbeddedBytes, &overLimit);
    if (!data) return ""; // too large or undecodable: nothing certain
    // The whole marker must lie in the first 1024 bytes, so it may start at offset 1019 at the
    // latest; other bytes before it are accepted.
    if (data->substr(0, 1024).find("%PDF-") == std::string::npos) return "not a PDF file";
    auto inner = PdfDocument::parseMemory("embedded file", *data);
    if (!inner) return "an unreadable PDF file";
    auto claim = readClaim(*inner);
    if (!claim || (claim->part != "1" && claim->part != "2"))
        return "a PDF file without PDF/A-1 or PDF/A-2 identification";
    // Depth 0 is a file embedded in the document being checked, depth 1 a file inside that one. At
    // depth 2 a PDF/A-2 file has passed the tests above and its rules are not run, which ends the
    // recursion.
    if (claim->part == "1" || embeddingDepth >= kMaxEmbeddingDepth) return "";
    CheckContext nested(*inner, *data, Level::B);
    Findings found(Level::B);
    for (const Family* family : families()) {
        try {
            // The family's own run would start again at depth 0 and defeat the limit, so
            // runDocument() is called directly with the next depth. Comparing addresses works
            // because documentFamily() returns the same static object on every call.
            if (family == &documentFamily())
                runDocument(nested, found, embeddingDepth + 1);
            else
                family->run(nested, found);
        } catch (const UnknownRuleError&) {
            // Passed on, so that the next handler cannot swallow it as trouble with the embedded
            // file.
            throw;
        } catch (const std::exception&) {
            // A family that cannot finish on the embedded file: what the others found stands.
        }
    }
    auto broken = found.violations();
    return broken.empty() ? "" : "a PDF/A-2 file that breaks " + listViolations(broken, 5);
}

void runDocument(CheckContext& context, Findings& findings, int embeddingDepth) {
    if (auto catalog = context.doc().catalog()) {
        const int where = objectNumber(*catalog);
        checkPermissions(*catalog, findings);
        checkOptionalContent(*catalog, findings);
        if (hasAlternatePresentations(*catalog)) findings.report("6.10", 1, {where, 0});
        if (hasRequirements(*catalog)) findings.report("6.11", 1, {where, 0});
    }
    for (Object page : context.pages())
        if (hasPresentationSteps(page))
            findings.report("6.10", 2, {objectNumber(page), context.pageNumber(page)});
    FileDictWalk walk(findings);
    const std::vector<Object>& objects = context.objects();
    for (const CheckContext::NestedValue& nested : context.nestedValues()) {
        if (nested.inStream) continue;
        try {
            // `owner` is an index into objects(), not an object number, hence the lookup.
            walk.visit(nested.value, objectNumber(objects[nested.owner]));
        } catch (const std::exception&) {
            // A damaged value: the others are still checked.
        }
    }
    for (Object& file : walk.embedded) {
        try {
            std::string fault = embeddedFault(context.doc(), file, embeddingDepth);
            if (!fault.empty()) findings.report("6.8", 5, {objectNumber(file), 0}, fault);
        } catch (const UnknownRuleError&) {
            throw;
        } catch (const std::exception&) {
        }
    }
}

void run(CheckContext& context, Findings& findings) { runDocument(context, findings, 0); }

} // namespace

// Starts at depth 0, as the check does for a file embedded directly in the document, so both reach
// the same verdict.
std::string embeddedFileFault(PdfDocument& doc, Object stream) { return embeddedFault(doc, stream, 0); }

bool isAllowedPermissionKey(std::string_view key) { return key == "/UR3" || key == "/DocMDP"; }

std::vector<Object> optionalContentConfigs(Object ocProperties) {
    std::vector<Object> out;
    std::set<QPDFObjGen> seen;
    auto add = [&](Object config) {
        if (!config.isDictionary()) return;
        // An indirect dictionary listed in both places, such as D 7 0 R with Configs [7 0 R 8 0
        // R], comes out once; otherwise checkOptionalContent() would report its name as a
        // duplicate of itself. Direct dictionaries have no id to compare and are all kept.
        if (config.isIndirect() && !seen.insert(config.getObjGen()).second) return;
        out.push_back(config);
    };
    add(ocProperties.getKey("/D"));
    Object configs = ocProperties.getKey("/Configs");
    if (configs.isArray())
        for (auto& config : configs.aitems()) add(config);
    return out;
}

// Direct entries and entries that are no dictionaries are dropped: groups are matched with Order
// by object id, which a direct object lacks.
std::vector<Object> optionalContentGroups(Object ocProperties) {
    std::vector<Object> out;
    std::set<QPDFObjGen> seen;
    Object groups = ocProperties.getKey("/OCGs");
    if (groups.isArray())
        for (auto& group : groups.aitems())
            if (group.isIndirect() && group.isDictionary() && seen.insert(group.getObjGen()).second)
                out.push_back(group);
    return out;
}

std::set<QPDFObjGen> orderedGroups(Object order) {
    std::set<QPDFObjGen> out;
    if (order.isArray()) collectOrdered(order, 0, out);
    return out;
}

bool lacksEmbeddedFileNames(Object dict) {
    return dict.isDictionary() && dict.hasKey("/EF") && (!dict.hasKey("/F") || !dict.hasKey("/UF"));
}

bool hasAlternatePresentations(Object catalog) {
    Object names = catalog.getKey("/Names");
    return names.isDictionary() && names.hasKey("/AlternatePresentations");
}

bool hasRequirements(Object catalog) { return catalog.hasKey("/Requirements"); }

bool hasPresentationSteps(Object dict) {
    return dict.isDictionary() && dict.hasKey("/PresSteps");
}

const Family& documentFamily() {
    static const Family family{"document", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
