/*
 * Completes the F and UF names of file dictionaries and prunes the EmbeddedFiles name tree. The
 * tree is walked from the catalog down through Kids, and each Names array is rebuilt from the
 * pairs whose embedded streams pass rules::embeddedFileFault.
 */
#include "fixer/conformance/embedded_files.h"

#include <set>
#include <string>

#include "fixer/log/logger.h"
#include "fixer/rules/document_rules.h"

namespace nuvra::fixer::conformance {

void fixEmbeddedFileNames(Object dict, Repairs& repairs) {
    if (!rules::lacksEmbeddedFileNames(dict)) return;
    Object f = dict.getKey("/F"), uf = dict.getKey("/UF");
    if (f.isString() && !dict.hasKey("/UF")) {
        // newUnicodeString picks an encoding for the text, whereas the F written below receives
        // the UTF-8 bytes as they are.
        dict.replaceKey("/UF", Object::newUnicodeString(f.getUTF8Value()));
        ++repairs.embeddedFileNames;
    } else if (uf.isString() && !dict.hasKey("/F")) {
        dict.replaceKey("/F", Object::newString(uf.getUTF8Value()));
        ++repairs.embeddedFileNames;
    }
}

namespace {

constexpr int kMaxNameTreeDepth = 32;

// Why the file dictionary `fileDict` may not stay, or "" when every file it embeds may.
std::string embeddingFault(PdfDocument& doc, Object fileDict) {
    Object files = fileDict.isDictionary() ? fileDict.getKey("/EF") : Object::newNull();
    if (!files.isDictionary()) return "";
    for (const std::string& key : files.getKeys()) {
        Object file = files.getKey(key);
        if (!file.isStream()) continue;
        // The first fault found decides; one bad stream under EF condemns the whole file
        // dictionary.
        if (std::string fault = rules::embeddedFileFault(doc, file); !fault.empty()) return fault;
    }
    return "";
}

void pruneNameTree(PdfDocument& doc, Object node, int depth, std::set<QPDFObjGen>& seen,
                   Repairs& repairs) {
    if (!node.isDictionary() || depth > kMaxNameTreeDepth) return;
    // A node that is its own descendant, or hangs under two parents, is processed once.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
    Object names = node.getKey("/Names");
    if (names.isArray()) {
        Object kept = Object::newArray();
        // Names alternates name and file dictionary, so the step is two. In an array of five items
        // the last has no partner and is not copied.
        for (int i = 0; i + 1 < names.getArrayNItems(); i += 2) {
            Object name = names.getArrayItem(i), fileDict = names.getArrayItem(i + 1);
            std::string fault = embeddingFault(doc, fileDict);
            if (fault.empty()) {
                kept.appendItem(name);
                kept.appendItem(fileDict);
                continue;
            }
            info("Removed embedded file %s (%s)",
                 name.isString() ? name.getUTF8Value().c_str() : "?", fault.c_str());
            ++repairs.removedEmbeddedFiles;
        }
        // The node is written only when the length differs, so a leaf with nothing to drop keeps
        // its original array.
        if (kept.getArrayNItems() != names.getArrayNItems()) node.replaceKey("/Names", kept);
    }
    Object kids = node.getKey("/Kids");
    if (kids.isArray())
        for (auto& kid : kids.aitems()) pruneNameTree(doc, kid, depth + 1, seen, repairs);
}

} // namespace

void removeNonArchivalEmbeddedFiles(PdfDocument& doc, Object catalog, Repairs& repairs) {
    Object names = catalog.getKey("/Names");
    if (!names.isDictionary()) return;
    std::set<QPDFObjGen> seen;
    pruneNameTree(doc, names.getKey("/EmbeddedFiles"), 0, seen, repairs);
}

} // namespace nuvra::fixer::conformance
