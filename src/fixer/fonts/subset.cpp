#include "fixer/fonts/subset.h"

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include <hb-subset.h>
#include <hb.h>

#include "fixer/fonts/font_usage.h"
#include "fixer/logger.h"
#include "fixer/symbol_encoding.h"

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
        void* library = ::dlopen("libharfbuzz-subset.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = ::dlerror();
            hb.error = why ? why : "libharfbuzz-subset.so.0 not found";
            return hb;
        }
#define NUVRA_HB_LOAD(name)                                                                        \
    hb.name = reinterpret_cast<decltype(hb.name)>(::dlsym(library, #name));                       \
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

// Windows-1252 and Mac OS Roman: the characters of codes 128..255 (0: none).
constexpr std::array<char16_t, 128> kWinAnsiHigh = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
// Glyph names of the standard encoding's codes 161..251 that other encodings place elsewhere.
constexpr std::pair<int, const char*> kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"},
    {166, "florin"}, {167, "section"}, {168, "currency"}, {169, "quotesingle"},
    {170, "quotedblleft"}, {171, "guillemotleft"}, {172, "guilsinglleft"},
    {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"}, {178, "dagger"},
    {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"},
    {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"},
    {187, "guillemotright"}, {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"},
    {193, "grave"}, {194, "acute"}, {195, "circumflex"}, {196, "tilde"}, {197, "macron"},
    {198, "breve"}, {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"}, {203, "cedilla"},
    {205, "hungarumlaut"}, {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"},
    {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"},
    {241, "ae"}, {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"}, {250, "oe"},
    {251, "germandbls"}};

// The character a glyph name stands for when it spells it out ("uni20AC", "u1F600") or is one
// of the Symbol encoding's names; 0 otherwise.
char32_t unicodeOfGlyphName(std::string_view name) {
    auto hex = [](std::string_view digits) -> char32_t {
        if (digits.empty() || digits.size() > 6) return 0;
        char32_t value = 0;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return 0;
            value = value * 16 + static_cast<char32_t>(d);
        }
        return value;
    };
    if (name.size() == 7 && name.starts_with("uni")) return hex(name.substr(3));
    if (name.size() >= 5 && name.size() <= 7 && name.starts_with("u")) return hex(name.substr(1));
    for (const auto& glyph : symbolEncoding())
        if (!glyph.name.empty() && glyph.name == name) return glyph.unicode;
    return 0;
}

// Adds what a viewer may look up for `code` of a simple TrueType font: the character under
// every base encoding it may assume, the symbolic-font code point, the glyph name of the
// standard encoding and of the font's /Differences.
void selectSimpleCode(std::uint32_t code, const std::map<std::uint32_t, std::string>& differences,
                      GlyphSelection& glyphs) {
    if (code > 255) return;
    glyphs.unicodes.insert(code); // Latin-1, and ASCII for the base encodings
    glyphs.unicodes.insert(0xF000 + code);
    if (code >= 128) {
        if (kWinAnsiHigh[code - 128]) glyphs.unicodes.insert(kWinAnsiHigh[code - 128]);
        if (kMacRomanHigh[code - 128]) glyphs.unicodes.insert(kMacRomanHigh[code - 128]);
        for (const auto& [c, name] : kStandardHigh)
            if (static_cast<std::uint32_t>(c) == code) glyphs.glyphNames.insert(name);
    }
    if (code == 39) glyphs.unicodes.insert(0x2019); // quoteright in the standard encoding
    if (code == 96) glyphs.unicodes.insert(0x2018); // quoteleft
    if (auto named = differences.find(code); named != differences.end()) {
        glyphs.glyphNames.insert(named->second);
        if (char32_t u = unicodeOfGlyphName(named->second)) glyphs.unicodes.insert(u);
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

Status subsetEmbeddedFonts(PdfDocument& doc, int firstNewObject) {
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
            if (!file.isIndirect() || file.getObjectID() < firstNewObject || !file.isStream())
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
