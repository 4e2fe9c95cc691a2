/*
 * Gives the reason an annotation has to be removed, or an empty string; the subtype settles most
 * cases, and embedded files are checked only for a FileAttachment that has passed the subtype
 * tests.
 */
#include "fixer/annotations/kinds.h"

#include <exception>
#include <string_view>

#include "fixer/rules/document_rules.h"
#include "fixer/rules/interactive_rules.h"

namespace nuvra::fixer::annotations {
namespace {


bool embedsOnlyArchivalFiles(PdfDocument& doc, Object annot) {
    Object fileDict = annot.getKey("/FS");
    if (!fileDict.isDictionary()) return true; // nothing embedded
    Object files = fileDict.getKey("/EF");
    if (!files.isDictionary()) return true;
    for (const std::string& key : files.getKeys()) {
        Object file = files.getKey(key);
        // The first stream with a fault settles the answer; entries that are not streams are
        // passed over.
        if (file.isStream() && !rules::embeddedFileFault(doc, file).empty()) return false;
    }
    return true;
}

} // namespace

std::string removalReason(PdfDocument& doc, Object annot, const std::string& subtype) {
    // Tested before the permitted list so that widgets get their own reason.
    if (subtype == "Widget") return "form field";
    if (!rules::isPermittedAnnotationSubtype(subtype)) return "forbidden kind";
    if (subtype == "FileAttachment" && !embedsOnlyArchivalFiles(doc, annot))
        return "attachment that is not an archival PDF";
    return "";
}

} // namespace nuvra::fixer::annotations
