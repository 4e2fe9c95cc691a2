#include "fixer/metadata.h"

#include <exception>

#include "fixer/logger.h"
#include "fixer/srgb_profile.h"
#include "fixer/xmp.h"

namespace nuvra::fixer {
namespace {

constexpr const char *kProducer = "Lumenara srl - PDF/A-2 Fixer";
constexpr const char *kSrgbCondition = "sRGB IEC61966-2.1";
constexpr const char *kIccRegistry = "http://www.color.org";

// The catalog entries a PDF/UA reader looks for: marked content, the title shown in the window
// and a default language when the document declares none.
void applyAccessibilityEntries(Object catalog) {
    Object markInfo = Object::newDictionary();
    markInfo.replaceKey("/Marked", Object::newBool(true));
    catalog.replaceKey("/MarkInfo", markInfo);

    if (!catalog.hasKey("/ViewerPreferences")) {
        Object prefs = Object::newDictionary();
        prefs.replaceKey("/DisplayDocTitle", Object::newBool(true));
        catalog.replaceKey("/ViewerPreferences", prefs);
    } else {
        Object prefs = catalog.getKey("/ViewerPreferences");
        // Only a dictionary stored in the catalog itself is changed; a shared one is left alone.
        if (!prefs.isIndirect() && prefs.isDictionary())
            prefs.replaceKey("/DisplayDocTitle", Object::newBool(true));
    }

    if (!catalog.hasKey("/Lang"))
        catalog.replaceKey("/Lang", Object::newString("it"));
}

} // namespace

Status injectOutputIntent(PdfDocument &doc) {
    auto catalog = doc.catalog();
    if (!catalog)
        return std::unexpected(catalog.error());
    try {
        auto profile = doc.newFlateStream(srgbProfile());
        if (!profile)
            return std::unexpected(profile.error());
        profile->getDict().replaceKey("/N", Object::newInteger(3));

        Object intent = Object::newDictionary();
        intent.replaceKey("/Type", Object::newName("/OutputIntent"));
        intent.replaceKey("/S", Object::newName("/GTS_PDFA1"));
        intent.replaceKey("/OutputConditionIdentifier", Object::newString(kSrgbCondition));
        intent.replaceKey("/RegistryName", Object::newString(kIccRegistry));
        intent.replaceKey("/Info", Object::newString(kSrgbCondition));
        intent.replaceKey("/DestOutputProfile", *profile);

        Object intents = Object::newArray();
        intents.appendItem(intent);
        catalog->replaceKey("/OutputIntents", intents);
        return {};
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

void syncInfoDict(PdfDocument &doc, const ConversionOptions &options) {
    try {
        Object trailer = doc.trailer();
        if (!trailer.hasKey("/Info"))
            return;
        auto info = resolveDictionary(trailer.getKey("/Info"));
        if (!info || info->isNull())
            return;
        // Text strings are stored as PDF text strings: PDFDocEncoding when every character has
        // a code there (plain ASCII stays byte for byte), UTF-16BE with a byte-order mark
        // otherwise, so that viewers and validators read the same title as the XMP packet.
        if (!options.Title.empty())
            info->replaceKey("/Title", Object::newUnicodeString(options.Title));
        if (!options.Author.empty())
            info->replaceKey("/Author", Object::newUnicodeString(options.Author));
        std::string producer = options.Author.empty()
                                   ? std::string(kProducer)
                                   : "Lumenara srl (" + options.Author + ") - PDF/A-2 Fixer";
        info->replaceKey("/Producer", Object::newUnicodeString(producer));
    } catch (const std::exception &) {
        // Document information is a courtesy: a damaged dictionary is left as it is.
    }
}

Status processMetadata(PdfDocument &doc, const ConversionOptions &options) {
    info("Generating and injecting XMP metadata and OutputIntent...");
    if (auto r = injectOutputIntent(doc); !r)
        return fail("error injecting OutputIntent", r.error());

    std::string packet = generateXMP(options);
    try {
        Object metadata = doc.newPlainStream(packet);
        metadata.getDict().replaceKey("/Type", Object::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", Object::newName("/XML"));

        auto catalog = doc.catalog();
        if (!catalog)
            return fail("unable to get Catalog", catalog.error());
        catalog->replaceKey("/Metadata", metadata);

        if (options.ApplyPDFUA)
            applyAccessibilityEntries(*catalog);
        syncInfoDict(doc, options);
        doc.setVersion("1.7");

        Object trailer = doc.trailer();
        if (!trailer.hasKey("/ID")) {
            Object id = Object::newArray();
            id.appendItem(Object::newString(kDefaultFileId));
            id.appendItem(Object::newString(kDefaultFileId));
            trailer.replaceKey("/ID", id);
        }
        return {};
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer
