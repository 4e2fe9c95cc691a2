#include "fixer/annotations/kinds.h"

#include <exception>
#include <string_view>

#include "fixer/rules/interactive_rules.h"

namespace nuvra::fixer::annotations {
namespace {


// True when the embedded file's bytes are a PDF whose metadata claims part 1 or 2.
bool isArchivalPdf(const std::string& data) {
    if (data.rfind("%PDF-", 0) != 0) return false;
    for (std::string_view claim : {"pdfaid:part=\"1\"", "pdfaid:part='1'", "<pdfaid:part>1<",
                                   "pdfaid:part=\"2\"", "pdfaid:part='2'", "<pdfaid:part>2<"})
        if (data.find(claim) != std::string::npos) return true;
    return false;
}

bool embedsOnlyArchivalFiles(Object annot) {
    Object spec = annot.getKey("/FS");
    if (!spec.isDictionary()) return true; // nothing embedded
    Object files = spec.getKey("/EF");
    if (!files.isDictionary()) return true;
    for (const std::string& key : files.getKeys()) {
        Object file = files.getKey(key);
        if (!file.isStream()) continue;
        try {
            auto data = file.getStreamData(qpdf_dl_all);
            if (!isArchivalPdf(data->getBuffer() ? std::string(reinterpret_cast<const char*>(
                                                                    data->getBuffer()),
                                                                data->getSize())
                                                  : std::string()))
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string removalReason(Object annot, const std::string& subtype) {
    if (subtype == "Widget") return "form field";
    if (!rules::isPermittedAnnotationSubtype(subtype)) return "forbidden kind";
    if (subtype == "FileAttachment" && !embedsOnlyArchivalFiles(annot))
        return "attachment that is not an archival PDF";
    return "";
}

} // namespace nuvra::fixer::annotations
