#include "fixer/metadata/metadata.h"

#include <exception>

#include "fixer/colour/srgb_profile.h"
#include "fixer/log/logger.h"
#include "fixer/metadata/pdf_date.h"
#include "fixer/metadata/xmp.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/metadata_rules.h"

namespace nuvra::fixer {
namespace {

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

// The input's document information as text: PDFDocEncoding and UTF-16BE (with its byte-order
// mark) decoded to UTF-8. Entries that are missing or not strings stay empty.
struct InputInfo {
    std::string title, author, subject, keywords, creator, creationDate;
};

InputInfo readInputInfo(PdfDocument& doc) {
    InputInfo in;
    try {
        Object trailer = doc.trailer();
        if (!trailer.hasKey("/Info"))
            return in;
        Object info = trailer.getKey("/Info");
        if (!info.isDictionary())
            return in;
        auto text = [&info](const char* key) {
            Object v = info.getKey(key);
            return v.isString() ? v.getUTF8Value() : std::string();
        };
        in.title = text("/Title");
        in.author = text("/Author");
        in.subject = text("/Subject");
        in.keywords = text("/Keywords");
        in.creator = text("/Creator");
        in.creationDate = text("/CreationDate");
    } catch (const std::exception &) {
        // A damaged information dictionary gives no facts.
    }
    return in;
}

} // namespace

Status injectOutputIntent(PdfDocument& doc) {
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
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void syncInfoDict(PdfDocument& doc, const ConversionOptions& options) {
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
        // The same Producer as the XMP packet's: PDF/A wants both to agree.
        info->replaceKey("/Producer", Object::newUnicodeString(xmpProducer()));
    } catch (const std::exception &) {
        // Document information is a courtesy: a damaged dictionary is left as it is.
    }
}

namespace {

// An object's own XMP packet (an image's from a photo editor, say) that breaks the packet rules
// (not well-formed, properties of schemas no extension schema declares) is dropped: the object
// stays, its packet was never part of what a reader shows.
void dropNonConformingObjectPackets(PdfDocument& doc, Object catalog, const std::string& documentPacket) {
    int dropped = 0;
    for (Object object : doc.allObjects()) {
        try {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary() || object.getObjGen() == catalog.getObjGen()) continue;
            Object packet = dict.getKey("/Metadata");
            if (!packet.isStream()) continue;
            auto data = doc.decodeStream(packet, 16u << 20);
            if (!data || rules::objectPacketConforms(*data, documentPacket)) continue;
            dict.removeKey("/Metadata");
            ++dropped;
        } catch (const std::exception&) {
            // a damaged object keeps what it has
        }
    }
    if (dropped) info("Removed %d XMP packets of objects that break the metadata rules", dropped);
}

} // namespace

Status processMetadata(PdfDocument& doc, const ConversionOptions& options, ConversionRun&) {
    info("Generating and injecting XMP metadata and OutputIntent...");
    if (auto r = injectOutputIntent(doc); !r)
        return fail("error injecting OutputIntent", r.error());

    // The document keeps its creation date (archives rely on it); it is modified now. Both
    // dates go into the XMP packet and, through the writer, into the document information, with
    // the same zone in both.
    InputInfo input = readInputInfo(doc);
    DateTime now = currentDateTime();
    DateTime created = parsePdfDate(input.creationDate).value_or(now);
    XmpDocumentFacts facts{input.title,
                           input.author,
                           input.subject,
                           input.keywords,
                           input.creator,
                           formatXmpDateTime(created),
                           formatXmpDateTime(now),
                           formatXmpDateTime(now)};
    std::string packet = generateXMP(options, facts);
    doc.setInfoStamp({xmpProducer(), formatPdfDate(created), formatPdfDate(now)});
    try {
        Object metadata = doc.newPlainStream(packet);
        metadata.getDict().replaceKey("/Type", Object::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", Object::newName("/XML"));

        auto catalog = doc.catalog();
        if (!catalog)
            return fail("unable to get Catalog", catalog.error());
        catalog->replaceKey("/Metadata", metadata);
        dropNonConformingObjectPackets(doc, *catalog, packet);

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
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer
