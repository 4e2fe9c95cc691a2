#include "fixer/fonts.h"

#include <array>
#include <exception>
#include <mutex>

#include "fixer/assets/assets.h"
#include "fixer/logger.h"
#include "fixer/symbol_encoding.h"
#include "fixer/ttf_metrics.h"

// Note on object streams: the PDF library writes every object with its current contents wherever
// it is stored, and decides itself which objects it packs into object streams; it offers no
// per-object control. Changed font dictionaries, pages and forms therefore need no extra step to
// reach the output.

namespace nuvra::fixer {
namespace {

// A name object holding `text` (built by appending: g++ 12 warns falsely on "/" + text).
Object nameObject(const std::string& text) {
    std::string name;
    name.reserve(text.size() + 1);
    name += '/';
    name += text;
    return Object::newName(name);
}

// True when `dict` has `key` and its value resolves to the name `name`.
bool resolvesToName(Object dict, const std::string& key, const std::string& name) {
    if (!dict.hasKey(key)) return false;
    auto resolved = resolveName(dict.getKey(key));
    return resolved && *resolved == name;
}

// The dictionary that `dict`'s entry `key` resolves to; null when absent, null or of another kind.
Object dictionaryAt(Object dict, const std::string& key) {
    if (!dict.hasKey(key)) return Object::newNull();
    auto resolved = resolveDictionary(dict.getKey(key));
    return resolved ? *resolved : Object::newNull();
}

// Descriptor metrics and widths of one catalogue file. The catalogue is constant, so these are
// computed at most once per process (on first use, thread-safe) and only read afterwards.
struct PreparedFont {
    FontMetrics metrics;
    SimpleFontWidths widths;
};

const PreparedFont& preparedFont(const assets::CatalogueFont& font) {
    static std::array<std::once_flag, assets::kFontSetSize> once;
    static std::array<PreparedFont, assets::kFontSetSize> prepared;
    std::call_once(once[font.index], [&] {
        prepared[font.index] = {parseFontMetrics(font.bytes), computeSimpleFontWidths(font.bytes)};
    });
    return prepared[font.index];
}

// Widths of a catalogue file read through the Symbol font's own encoding, computed once.
const SimpleFontWidths& symbolEncodedWidths(const assets::CatalogueFont& font) {
    static std::array<std::once_flag, assets::kFontSetSize> once;
    static std::array<SimpleFontWidths, assets::kFontSetSize> widths;
    std::call_once(once[font.index], [&] {
        widths[font.index] = computeSimpleFontWidths(font.bytes, symbolEncodingUnicodes());
    });
    return widths[font.index];
}

bool hasEmbeddedProgram(Object descriptor) {
    return descriptor.isDictionary() &&
           (descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3"));
}

// First pass for one object: typing, /BaseFont strings, /CIDSet, and the CIDFont checks.
void normalizeFontDictionary(PdfDocument& doc, Object dict) {
    std::string type;
    if (!dict.isDictionary() || !directName(dict, "/Type", type)) return;
    if (type.empty() && dict.hasKey("/Subtype") && dict.hasKey("/BaseFont")) {
        dict.replaceKey("/Type", Object::newName("/Font"));
    }
    if (!type.empty() && type != "Font") return;

    // The library keeps no trace of how a string was written, so a hexadecimal /BaseFont string
    // is turned into a name too.
    Object baseFont = dict.getKey("/BaseFont");
    if (!baseFont.isIndirect() && baseFont.isString()) {
        dict.replaceKey("/BaseFont", nameObject(baseFont.getStringValue()));
    }

    Object descriptor = dictionaryAt(dict, "/FontDescriptor");
    if (!descriptor.isDictionary()) return;
    if (descriptor.hasKey("/CIDSet")) descriptor.removeKey("/CIDSet");
    if (resolvesToName(dict, "/Subtype", "CIDFontType2") && descriptor.hasKey("/FontFile2")) {
        ensureCIDToGIDMap(doc, dict);
        rebuildCIDWidths(doc, dict, descriptor.getKey("/FontFile2"));
    }
}

// Second pass for one object: true for a Type0 font whose descendant has no usable program.
bool isBrokenCompositeFont(Object dict) {
    std::string type;
    if (!dict.isDictionary() || !directName(dict, "/Type", type) || type != "Font") return false;
    if (!resolvesToName(dict, "/Subtype", "Type0")) return false;
    if (!dict.hasKey("/DescendantFonts")) return true;
    auto descendants = resolveArray(dict.getKey("/DescendantFonts"));
    if (!descendants || !descendants->isArray() || descendants->getArrayNItems() < 1) return true;
    auto first = resolveDictionary(descendants->getArrayItem(0));
    if (!first || !first->isDictionary()) return true;
    return !hasEmbeddedProgram(dictionaryAt(*first, "/FontDescriptor"));
}

// The resource dictionary of a page or a form XObject; null for anything else.
Object resourcesOf(Object object) {
    std::string type;
    if (object.isDictionary()) {
        if (!directName(object, "/Type", type) || type != "Page") return Object::newNull();
        return dictionaryAt(object, "/Resources");
    }
    if (object.isStream()) {
        Object dict = object.getDict();
        if (!directName(dict, "/Type", type) || type != "XObject") return Object::newNull();
        if (!resolvesToName(dict, "/Subtype", "Form")) return Object::newNull();
        return dictionaryAt(dict, "/Resources");
    }
    return Object::newNull();
}

} // namespace

Result<Object> createFontStream(PdfDocument& doc, std::string_view fontBytes) {
    // A catalogue file comes with its zlib form made at build time: the same bytes that
    // compressing it here would give, without the cost.
    const assets::CatalogueFont* catalogued = assets::CatalogueFontFor(fontBytes);
    auto stream = catalogued ? doc.newStreamFromStaticEncoded(catalogued->deflated, "/FlateDecode")
                             : doc.newFlateStream(fontBytes);
    if (!stream) return stream;
    try {
        stream->getDict().replaceKey("/Length1",
                                     Object::newInteger(static_cast<long long>(fontBytes.size())));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return stream;
}

Status embedFont(PdfDocument& doc, Object fontDict) {
    if (!fontDict.hasKey("/BaseFont")) return fail("BaseFont not found");
    auto baseFont = resolveName(fontDict.getKey("/BaseFont"));
    if (!baseFont) return fail("unable to dereference BaseFont", baseFont.error());

    if (hasEmbeddedProgram(dictionaryAt(fontDict, "/FontDescriptor"))) {
        info("Font already embedded, skipping: %s", baseFont->c_str());
        return {};
    }

    // A subset prefix is six characters and a plus sign.
    std::string name = *baseFont;
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    info("Replacing font: %s", name.c_str());

    auto bytes = assets::GetFont(name);
    if (!bytes) return fail("unable to get font bytes for " + name, bytes.error());
    const assets::CatalogueFont* catalogued = assets::CatalogueFontFor(*bytes);
    const PreparedFont* prepared = catalogued ? &preparedFont(*catalogued) : nullptr;
    FontMetrics metrics = prepared ? prepared->metrics : parseFontMetrics(*bytes);
    auto stream = createFontStream(doc, *bytes);
    if (!stream) return fail("unable to create font stream", stream.error());

    Object descriptor =
        doc.addObject(createFontDescriptor(doc, name, stream->getObjectID(), metrics));
    fontDict.replaceKey("/FontDescriptor", descriptor);
    fontDict.replaceKey("/BaseFont", nameObject(name));
    fontDict.replaceKey("/Subtype", Object::newName("/TrueType"));
    // Symbol text without an /Encoding means the font's own encoding (Greek letters, maths
    // signs); the replacement is read through its Unicode map, so that encoding is written out,
    // or "a" would show as a Latin a instead of alpha.
    if (!fontDict.hasKey("/Encoding") && isSymbolFontName(name)) {
        fontDict.replaceKey("/Encoding", symbolEncodingDictionary());
        applySimpleFontWidths(doc, fontDict,
                              catalogued ? symbolEncodedWidths(*catalogued)
                                         : computeSimpleFontWidths(*bytes, symbolEncodingUnicodes()));
    } else if (prepared) {
        applySimpleFontWidths(doc, fontDict, prepared->widths);
    } else {
        setFontWidthsFromTTF(doc, fontDict, *bytes);
    }
    return {};
}

void removeFromResourceFonts(PdfDocument& doc, const std::set<int>& brokenFonts) {
    for (Object& object : doc.allObjects()) {
        try {
            Object fonts = dictionaryAt(resourcesOf(object), "/Font");
            if (!fonts.isDictionary()) continue;
            for (const std::string& key : fonts.getKeys()) {
                Object value = fonts.getKey(key);
                if (!value.isIndirect() || !brokenFonts.contains(value.getObjectID())) continue;
                info("Removing broken Type0 font reference /%s (%d 0 R) from resources of obj %d",
                     key.substr(1).c_str(), value.getObjectID(), object.getObjectID());
                fonts.removeKey(key);
            }
        } catch (const std::exception&) {
            // An object the library cannot read is skipped like any unresolvable object.
        }
    }
}

void ensureCIDToGIDMap(PdfDocument& doc, Object cidFont) {
    Object map = cidFont.getKey("/CIDToGIDMap");
    if (map.isIndirect()) {
        if (doc.objectByNumber(map.getObjectID()).isStream()) return;
    } else if (map.isName() && map.getName() == "/Identity") {
        return;
    }
    cidFont.replaceKey("/CIDToGIDMap", Object::newName("/Identity"));
}

Status processFonts(PdfDocument& doc, const ConversionOptions&) {
    info("Analyzing and embedding fonts...");
    if (!doc.isInitialized()) return fail("optimization context not initialized");

    for (Object& object : doc.allObjects()) {
        try {
            normalizeFontDictionary(doc, object);
        } catch (const std::exception&) {
        }
    }

    std::set<int> brokenFonts;
    for (Object& object : doc.allObjects()) {
        try {
            if (isBrokenCompositeFont(object)) brokenFonts.insert(object.getObjectID());
        } catch (const std::exception&) {
        }
    }
    if (!brokenFonts.empty()) removeFromResourceFonts(doc, brokenFonts);

    for (Object& object : doc.allObjects()) {
        std::string type;
        try {
            if (!object.isDictionary() || !directName(object, "/Type", type) || type != "Font")
                continue;
            if (resolvesToName(object, "/Subtype", "Type0")) continue;
        } catch (const std::exception&) {
            continue;
        }
        Status embedded;
        try {
            embedded = embedFont(doc, object);
        } catch (const std::exception& e) {
            embedded = fail(e.what());
        }
        if (!embedded) {
            warn("Unable to embed font object %d: %s", object.getObjectID(),
                 embedded.error().message().c_str());
        }
    }
    // Every embedded catalogue file now has its own copy in the document.
    assets::ReleaseFontPages();
    return {};
}

} // namespace nuvra::fixer
