#include "fixer/fonts/composite_agreement.h"

#include <algorithm>
#include <string>

#include "fixer/log/logger.h"

namespace nuvra::fixer::fonts {
namespace {

std::string fontName(Object font) {
    Object name = font.getKey("/BaseFont");
    return name.isName() ? name.getName().substr(1) : std::string("(unnamed)");
}

// Registry, Ordering and Supplement of a CIDSystemInfo value; false when one is missing or of
// the wrong kind.
bool readSystemInfo(Object value, std::string& registry, std::string& ordering,
                    long long& supplement) {
    auto info = resolveDictionary(value);
    if (!info || !info->isDictionary()) return false;
    Object r = info->getKey("/Registry"), o = info->getKey("/Ordering"),
           s = info->getKey("/Supplement");
    if (!r.isString() || !o.isString() || !s.isInteger()) return false;
    registry = r.getStringValue();
    ordering = o.getStringValue();
    supplement = s.getIntValue();
    return true;
}

Object systemInfo(const std::string& registry, const std::string& ordering, long long supplement) {
    Object info = Object::newDictionary();
    info.replaceKey("/Registry", Object::newString(registry));
    info.replaceKey("/Ordering", Object::newString(ordering));
    info.replaceKey("/Supplement", Object::newInteger(supplement));
    return info;
}

} // namespace

Status agreeCompositeFont(PdfDocument&, Object type0) {
    const std::string name = fontName(type0);
    Object encoding = type0.getKey("/Encoding");
    if (encoding.isString()) {
        const std::string cmap = encoding.getStringValue();
        if (cmap != "Identity-H" && cmap != "Identity-V")
            return fail("composite font " + name + " cannot be kept: its CMap is given as the "
                        "string (" + cmap + "), which names no CMap a reader knows");
        type0.replaceKey("/Encoding", Object::newName("/" + cmap));
        encoding = type0.getKey("/Encoding");
        info("Named the CMap of composite font %s (%s)", name.c_str(), cmap.c_str());
    }

    auto descendants = resolveArray(type0.getKey("/DescendantFonts"));
    if (!descendants || !descendants->isArray() || descendants->getArrayNItems() < 1) return {};
    auto cidFont = resolveDictionary(descendants->getArrayItem(0));
    if (!cidFont || !cidFont->isDictionary()) return {};

    // The collection the CMap's CIDs belong to; none known for other predefined CMaps.
    std::string registry, ordering;
    long long supplement = 0;
    bool known = false;
    if (encoding.isName() && (encoding.getName() == "/Identity-H" || encoding.getName() == "/Identity-V")) {
        registry = "Adobe";
        ordering = "Identity";
        known = true;
    } else if (encoding.isStream()) {
        known = readSystemInfo(encoding.getDict().getKey("/CIDSystemInfo"), registry, ordering,
                               supplement);
    }

    std::string fontRegistry, fontOrdering;
    long long fontSupplement = 0;
    const bool complete = readSystemInfo(cidFont->getKey("/CIDSystemInfo"), fontRegistry,
                                         fontOrdering, fontSupplement);
    if (!known) return {}; // another predefined CMap: nothing to compare with
    if (ordering == "Identity" && registry == "Adobe" && encoding.isName()) {
        // Under an Identity CMap any collection will do, as long as it is stated in full.
        if (complete) return {};
        cidFont->replaceKey("/CIDSystemInfo", systemInfo("Adobe", "Identity", 0));
        info("Completed the CIDSystemInfo of composite font %s", name.c_str());
        return {};
    }
    // The font's collection is the CMap's, at least at the CMap's supplement.
    if (complete && fontRegistry == registry && fontOrdering == ordering &&
        fontSupplement >= supplement)
        return {};
    const bool sameCollection = complete && fontRegistry == registry && fontOrdering == ordering;
    cidFont->replaceKey("/CIDSystemInfo",
                        systemInfo(registry, ordering,
                                   sameCollection ? std::max(fontSupplement, supplement) : supplement));
    info("Made the CIDSystemInfo of composite font %s agree with its CMap (%s-%s)", name.c_str(),
         registry.c_str(), ordering.c_str());
    return {};
}

} // namespace nuvra::fixer::fonts
