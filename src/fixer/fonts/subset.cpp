#include "fixer/fonts/subset.h"

#include <array>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include <hb-subset.h>
#include <hb.h>

#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/font_usage.h"
#include "fixer/log/logger.h"
#include "platform/library.h"

namespace nuvra::fixer {
namespace {

// HarfBuzz's subsetter, loaded on first use: a conversion without subsetting (the default) does
// not pay for mapping it and its dependencies at every start.
struct HarfBuzz {
#define NUVRA_HB_FUNCTIONS(X)                                                                      \
    X(hb_blob_create) X(hb_blob_destroy) X(hb_blob_get_data) X(hb_face_create)                     \
    X(hb_face_destroy) X(hb_face_reference_blob) X(hb_face_get_glyph_count) X(hb_font_create)      \
    X(hb_font_destroy) X(hb_font_get_nominal_glyph) X(hb_font_get_glyph_from_name)                 \
    X(hb_set_create) X(hb_set_destroy) X(hb_set_add) X(hb_set_next)                                \
    X(hb_face_collect_unicodes) X(hb_subset_input_create_or_fail) X(hb_subset_input_destroy)       \
    X(hb_subset_input_unicode_set) X(hb_subset_input_glyph_set) X(hb_subset_input_set_flags)       \
    X(hb_subset_input_set) X(hb_subset_or_fail)
#define NUVRA_HB_POINTER(name) decltype(&::name) name = nullptr;
    NUVRA_HB_FUNCTIONS(NUVRA_HB_POINTER)
#undef NUVRA_HB_POINTER
    std::string error;
};

const HarfBuzz& harfBuzz() {
    static const HarfBuzz loaded = [] {
        HarfBuzz hb;
        // Stays loaded until the process ends.
#ifdef _WIN32
        // A DLL's own exports only: the core functions are looked up in HarfBuzz's main DLL.
        void* core = platform::openLibrary("libharfbuzz-0.dll", hb.error);
        void* library = core ? platform::openLibrary("libharfbuzz-subset-0.dll", hb.error) : nullptr;
#else
        // The subsetter's dependencies answer for the core functions.
        void* library = platform::openLibrary("libharfbuzz-subset.so.0", hb.error);
        void* core = library;
#endif
        if (library == nullptr) return hb;
        auto symbol = [&](const char* name) {
            void* found = platform::librarySymbol(library, name);
            return found ? found : platform::librarySymbol(core, name);
        };
#define NUVRA_HB_LOAD(name)                                                                        \
    hb.name = reinterpret_cast<decltype(hb.name)>(symbol(#name));                                 \
    if (hb.name == nullptr && hb.error.empty()) hb.error = "missing " #name;
        NUVRA_HB_FUNCTIONS(NUVRA_HB_LOAD)
#undef NUVRA_HB_LOAD
        return hb;
    }();
    return loaded;
}

// Owners of HarfBuzz objects.
template <class T> struct HbDeleter {
    void (*destroy)(T*);
    void operator()(T* p) const {
        if (p) destroy(p);
    }
};
template <class T> using HbPtr = std::unique_ptr<T, HbDeleter<T>>;

// Adds what a viewer may look up for `code` of a simple TrueType font: the character and glyph
// name under every base encoding it may assume, the symbolic-font code point and the glyph name
// of the font's /Differences.
void selectSimpleCode(std::uint32_t code, const std::map<std::uint32_t, std::string>& differences,
                      GlyphSelection& glyphs) {
    if (code > 255) return;
    glyphs.unicodes.insert(code); // Latin-1
    glyphs.unicodes.insert(0xF000 + code);
    using fonts::BaseEncoding;
    for (BaseEncoding base : {BaseEncoding::Standard, BaseEncoding::WinAnsi, BaseEncoding::MacRoman}) {
        std::string_view name = fonts::encodingGlyphName(base, static_cast<int>(code));
        if (name.empty()) continue;
        glyphs.glyphNames.insert(std::string(name));
        if (char32_t u = fonts::unicodeForGlyphName(name)) glyphs.unicodes.insert(u);
    }
    if (auto named = differences.find(code); named != differences.end()) {
        glyphs.glyphNames.insert(named->second);
        if (char32_t u = fonts::unicodeForGlyphName(named->second)) glyphs.unicodes.insert(u);
    }
}

// Code -> glyph name of the /Differences of a simple font's /Encoding dictionary.
std::map<std::uint32_t, std::string> differencesOf(Object font) {
    std::map<std::uint32_t, std::string> names;
    Object encoding = font.getKey("/Encoding");
    if (!encoding.isDictionary()) return names;
    Object differences = encoding.getKey("/Differences");
    if (!differences.isArray()) return names;
    long long code = -1;
    for (auto& item : differences.getArrayAsVector()) {
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName() && code >= 0 && code <= 255) {
            names[static_cast<std::uint32_t>(code++)] = item.getName().substr(1);
        }
    }
    return names;
}

// CID -> glyph index through a CIDFont's /CIDToGIDMap (Identity when absent or a name).
std::uint32_t glyphOfCid(PdfDocument& doc, Object cidToGid, std::uint32_t cid,
                         std::string& mapBytes, bool& mapLoaded) {
    if (!cidToGid.isStream()) return cid;
    if (!mapLoaded) {
        mapLoaded = true;
        if (auto decoded = doc.decodeStream(cidToGid)) mapBytes = std::move(*decoded);
    }
    const std::size_t at = static_cast<std::size_t>(cid) * 2;
    if (at + 1 >= mapBytes.size()) return 0;
    return static_cast<unsigned char>(mapBytes[at]) << 8 | static_cast<unsigned char>(mapBytes[at + 1]);
}

// The name object `name` with the subset tag in front (in place of an earlier one).
Object taggedName(const std::string& tag, Object name) {
    std::string plain = name.getName().substr(1);
    if (plain.size() > 7 && plain[6] == '+') plain.erase(0, 7);
    std::string tagged = "/";
    tagged += tag;
    tagged += '+';
    tagged += plain;
    return Object::newName(tagged);
}

// One embedded program and the font dictionaries (with their descriptors) that use it.
struct EmbeddedProgram {
    Object stream;
    std::vector<std::pair<Object, Object>> fonts; // font dictionary, descriptor
};

} // namespace

std::string subsetTag(std::string_view program) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : program) hash = (hash ^ c) * 1099511628211ull;
    std::string tag(6, 'A');
    for (char& letter : tag) {
        letter = static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

Result<std::string> subsetFontProgram(std::string_view program, const GlyphSelection& glyphs) {
    const HarfBuzz& hb = harfBuzz();
    if (!hb.error.empty()) return fail("HarfBuzz subsetter unavailable: " + hb.error);

    HbPtr<hb_blob_t> blob(hb.hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                            HB_MEMORY_MODE_READONLY, nullptr, nullptr),
                          {hb.hb_blob_destroy});
    HbPtr<hb_face_t> face(hb.hb_face_create(blob.get(), 0), {hb.hb_face_destroy});
    const unsigned glyphCount = hb.hb_face_get_glyph_count(face.get());
    if (glyphCount == 0) return fail("font program has no glyphs");
    HbPtr<hb_font_t> font(hb.hb_font_create(face.get()), {hb.hb_font_destroy});

    std::set<hb_codepoint_t> wanted;
    for (std::uint32_t gid : glyphs.glyphIds)
        if (gid < glyphCount) wanted.insert(gid);
    for (char32_t u : glyphs.unicodes) {
        hb_codepoint_t gid = 0;
        if (hb.hb_font_get_nominal_glyph(font.get(), u, &gid)) wanted.insert(gid);
    }
    for (const std::string& name : glyphs.glyphNames) {
        hb_codepoint_t gid = 0;
        if (hb.hb_font_get_glyph_from_name(font.get(), name.c_str(), static_cast<int>(name.size()),
                                           &gid))
            wanted.insert(gid);
    }

    HbPtr<hb_subset_input_t> input(hb.hb_subset_input_create_or_fail(), {hb.hb_subset_input_destroy});
    if (!input) return fail("unable to set up the font subset");
    hb_set_t* unicodes = hb.hb_subset_input_unicode_set(input.get());
    hb_set_t* glyphSet = hb.hb_subset_input_glyph_set(input.get());
    for (hb_codepoint_t gid : wanted) hb.hb_set_add(glyphSet, gid);
    // Every character the font maps to a kept glyph keeps its entry, whichever a viewer uses.
    HbPtr<hb_set_t> all(hb.hb_set_create(), {hb.hb_set_destroy});
    hb.hb_face_collect_unicodes(face.get(), all.get());
    for (hb_codepoint_t u = HB_SET_VALUE_INVALID; hb.hb_set_next(all.get(), &u);) {
        hb_codepoint_t gid = 0;
        if (hb.hb_font_get_nominal_glyph(font.get(), u, &gid) && wanted.contains(gid))
            hb.hb_set_add(unicodes, u);
    }
    // Shaping tables serve text layout, not a PDF viewer drawing placed glyphs; dropping them
    // also keeps their substitutions from pulling in glyphs nobody shows.
    hb_set_t* dropped = hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "DSIG",
                            "hdmx", "VDMX", "LTSH", "gasp"})
        hb.hb_set_add(dropped, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    unsigned flags = HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_GLYPH_NAMES |
                     HB_SUBSET_FLAGS_NOTDEF_OUTLINE;
    if (glyphs.retainGlyphIds) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
    hb.hb_subset_input_set_flags(input.get(), flags);

    HbPtr<hb_face_t> subset(hb.hb_subset_or_fail(face.get(), input.get()), {hb.hb_face_destroy});
    if (!subset) return fail("HarfBuzz could not subset the font program");
    HbPtr<hb_blob_t> bytes(hb.hb_face_reference_blob(subset.get()), {hb.hb_blob_destroy});
    unsigned length = 0;
    const char* data = hb.hb_blob_get_data(bytes.get(), &length);
    if (data == nullptr || length == 0) return fail("HarfBuzz produced an empty font program");
    return std::string(data, length);
}

Status subsetEmbeddedFonts(PdfDocument& doc, const ConversionOptions&, ConversionRun& run) {
    // The programs this conversion embedded, and for each descendant font its Type0 parent.
    std::map<QPDFObjGen, EmbeddedProgram> programs;
    std::map<QPDFObjGen, Object> parents;
    for (Object& object : doc.allObjects()) {
        try {
            if (!object.isDictionary()) continue;
            Object type = object.getKey("/Type");
            if (!type.isName() || type.getName() != "/Font") continue;
            if (object.getKey("/Subtype").isName() && object.getKey("/Subtype").getName() == "/Type0") {
                Object descendants = object.getKey("/DescendantFonts");
                if (descendants.isArray() && descendants.getArrayNItems() > 0 &&
                    descendants.getArrayItem(0).isIndirect())
                    parents[descendants.getArrayItem(0).getObjGen()] = object;
                continue;
            }
            Object descriptor = object.getKey("/FontDescriptor");
            Object file = descriptor.isDictionary() ? descriptor.getKey("/FontFile2")
                                                    : Object::newNull();
            if (!file.isIndirect() || file.getObjectID() < run.firstNewObject || !file.isStream())
                continue;
            auto& program = programs[file.getObjGen()];
            program.stream = file;
            program.fonts.emplace_back(object, descriptor);
        } catch (const std::exception&) {
        }
    }
    if (programs.empty()) return {};
    info("Subsetting embedded fonts...");
    const FontUsage usage = collectFontUsage(doc);

    for (auto& [key, program] : programs) {
        GlyphSelection glyphs;
        bool readable = true;
        std::string baseName;
        try {
            for (auto& [font, descriptor] : program.fonts) {
                auto parent = parents.find(font.getObjGen());
                const QPDFObjGen user =
                    parent != parents.end() ? parent->second.getObjGen() : font.getObjGen();
                if (!usage.known(user)) readable = false;
                auto used = usage.codes.find(user);
                if (!readable || used == usage.codes.end()) continue;
                if (parent != parents.end()) {
                    // Composite: the codes are CIDs, drawn by glyph index.
                    glyphs.retainGlyphIds = true;
                    Object map = font.getKey("/CIDToGIDMap");
                    std::string mapBytes;
                    bool mapLoaded = false;
                    for (std::uint32_t cid : used->second)
                        glyphs.glyphIds.insert(glyphOfCid(doc, map, cid, mapBytes, mapLoaded));
                } else {
                    const auto differences = differencesOf(font);
                    for (std::uint32_t code : used->second)
                        selectSimpleCode(code, differences, glyphs);
                }
            }
        } catch (const std::exception&) {
            readable = false;
        }
        if (!readable) continue; // its text may show any glyph: the program stays whole
        // A font whose text shows nothing keeps the space as well as .notdef: with no character
        // at all its subset would have an empty cmap, and PDF/A asks a TrueType program for a
        // cmap subtable.
        if (glyphs.unicodes.empty() && glyphs.glyphNames.empty() && glyphs.glyphIds.empty())
            glyphs.unicodes.insert(U' ');

        auto whole = doc.decodeStream(program.stream);
        if (!whole) {
            warn("Unable to subset font program %d: %s", key.getObj(),
                 whole.error().message().c_str());
            continue;
        }
        auto subset = subsetFontProgram(*whole, glyphs);
        if (!subset) {
            warn("Unable to subset font program %d: %s", key.getObj(),
                 subset.error().message().c_str());
            continue;
        }
        auto stream = doc.newFlateStream(*subset);
        if (!stream) {
            warn("Unable to subset font program %d: %s", key.getObj(),
                 stream.error().message().c_str());
            continue;
        }
        try {
            stream->getDict().replaceKey("/Length1",
                                         Object::newInteger(static_cast<long long>(subset->size())));
            const std::string tag = subsetTag(*subset);
            for (auto& [font, descriptor] : program.fonts) {
                descriptor.replaceKey("/FontFile2", *stream);
                Object fontName = descriptor.getKey("/FontName");
                if (fontName.isName())
                    descriptor.replaceKey("/FontName", taggedName(tag, fontName));
                Object baseFont = font.getKey("/BaseFont");
                if (baseFont.isName()) font.replaceKey("/BaseFont", taggedName(tag, baseFont));
            }
            info("Font program %d subset: %zu of %zu bytes kept", key.getObj(), subset->size(),
                 whole->size());
        } catch (const std::exception& e) {
            warn("Unable to subset font program %d: %s", key.getObj(), e.what());
        }
    }
    return {};
}

} // namespace nuvra::fixer
