/*
 * Repairs a composite font's dictionaries so that its CMap and its descendant font state matching
 * character collections. The encoding is settled first, because it decides which collection the
 * descendant is compared with: Identity, the one an embedded CMap states, or none. The
 * descendant's /CIDSystemInfo is then kept, completed or replaced. The only failure comes before
 * any change is made.
 */
#include "fixer/fonts/composite_agreement.h"

#include <algorithm>
#include <optional>
#include <string>

#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {
namespace {

// The name serves messages only, so a /BaseFont that is missing or not a name gets a placeholder
// rather than an error.
std::string fontName(Object font) {
    Object name = font.getKey("/BaseFont");
    return name.isName() ? name.getName().substr(1) : std::string("(unnamed)");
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
        // Read again so that the Identity test below sees the new name and not the old string.
        encoding = type0.getKey("/Encoding");
        info("Named the CMap of composite font %s (%s)", name.c_str(), cmap.c_str());
    }

    auto descendants = resolveArray(type0.getKey("/DescendantFonts"));
    // A font without a usable descendant has nothing to compare, which counts as success here.
    if (!descendants || !descendants->isArray() || descendants->getArrayNItems() < 1) return {};
    auto cidFont = resolveDictionary(descendants->getArrayItem(0));
    if (!cidFont || !cidFont->isDictionary()) return {};

    // The collection the CMap's CIDs belong to; none known for other predefined CMaps.
    std::optional<rules::SystemInfo> cmapInfo;
    const bool identity = encoding.isName() && (encoding.getName() == "/Identity-H" ||
                                                encoding.getName() == "/Identity-V");
    if (identity)
        cmapInfo = rules::SystemInfo{"Adobe", "Identity", 0};
    else if (encoding.isStream())
        cmapInfo = rules::readSystemInfo(encoding.getDict().getKey("/CIDSystemInfo"));
    // Empty when the descendant's entry cannot be read as a collection; both paths below then
    // write a new one.
    const std::optional<rules::SystemInfo> fontInfo =
        rules::readSystemInfo(cidFont->getKey("/CIDSystemInfo"));
    // An embedded CMap whose own /CIDSystemInfo cannot be read also ends here.
    if (!cmapInfo) return {}; // another predefined CMap: nothing to compare with
    if (identity) {
        // Under an Identity CMap any collection will do, as long as it is stated in full.
        if (fontInfo) return {};
        cidFont->replaceKey("/CIDSystemInfo", systemInfo("Adobe", "Identity", 0));
        info("Completed the CIDSystemInfo of composite font %s", name.c_str());
        return {};
    }
    // The font's collection is the CMap's, at the CMap's supplement or an earlier one.
    if (fontInfo && rules::collectionsAgree(*fontInfo, *cmapInfo)) return {};
    // Tells a mere difference in supplement from a different or unreadable collection, which
    // decides the supplement written below.
    const bool sameCollection = fontInfo && fontInfo->registry == cmapInfo->registry &&
                                fontInfo->ordering == cmapInfo->ordering;
    // The supplement is never raised for the same collection: a font at 6 under a CMap at 4 gets
    // min(6, 4) = 4. A font of another collection, or with none readable, takes the CMap's 4 as it
    // stands.
    cidFont->replaceKey("/CIDSystemInfo",
                        systemInfo(cmapInfo->registry, cmapInfo->ordering,
                                   sameCollection
                                       ? std::min(fontInfo->supplement, cmapInfo->supplement)
                                       : cmapInfo->supplement));
    info("Made the CIDSystemInfo of composite font %s agree with its CMap (%s-%s)", name.c_str(),
         cmapInfo->registry.c_str(), cmapInfo->ordering.c_str());
    return {};
}

} // namespace nuvra::fixer::fonts
