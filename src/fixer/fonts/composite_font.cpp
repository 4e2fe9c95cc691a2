#include "fixer/fonts/composite_font.h"

#include <map>
#include <vector>

#include "fixer/assets/assets.h"
#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/fonts/fonts.h"
#include "fixer/fonts/programs/catalogue_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer::fonts {
namespace {

// Descriptor flag of a font with glyphs outside the standard Latin set.
constexpr std::int64_t kSymbolic = 4;

std::string nameWithoutSlash(Object name) {
    return name.isName() ? name.getName().substr(1) : std::string();
}

// True for the predefined CMaps whose codes are UCS-2 or UTF-16 characters.
bool isUnicodeCMap(const std::string& name) {
    return name.starts_with("Uni") && (name.find("-UCS2-") != std::string::npos ||
                                       name.find("-UTF16-") != std::string::npos);
}

// The Ordering of an Adobe /CIDSystemInfo; empty for any other registry.
std::string adobeOrdering(Object cidFont) {
    auto info = resolveDictionary(cidFont.getKey("/CIDSystemInfo"));
    if (!info || !info->isDictionary()) return {};
    Object registry = info->getKey("/Registry");
    Object ordering = info->getKey("/Ordering");
    if (!registry.isString() || registry.getStringValue() != "Adobe" || !ordering.isString())
        return {};
    return ordering.getStringValue();
}

// Width of every CID that /W does not list.
constexpr std::int64_t kDefaultWidth = 1000;

// /W in its compact form: CIDs of the default width are left out (most CJK glyphs), the others
// go in runs of consecutive CIDs, each "first [w1 w2 ...]".
Object widthsArray(const std::map<std::uint32_t, std::int64_t>& widths) {
    Object w = Object::newArray();
    Object run;
    std::int64_t previous = -2;
    for (const auto& [cid, width] : widths) {
        if (width == kDefaultWidth) continue;
        if (static_cast<std::int64_t>(cid) != previous + 1) {
            if (run.isArray()) w.appendItem(run);
            w.appendItem(Object::newInteger(cid));
            run = Object::newArray();
        }
        run.appendItem(Object::newInteger(width));
        previous = cid;
    }
    if (run.isArray()) w.appendItem(run);
    return w;
}

// A ToUnicode CMap for two-byte codes that are the UCS-2 characters themselves.
std::string identityUcs2ToUnicode() {
    std::string ranges;
    for (int high = 0; high < 256; ++high) {
        if (high >= 0xD8 && high <= 0xDF) continue; // surrogates are no characters
        char line[40];
        std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", high, high, high);
        ranges += line;
    }
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries per section.
    std::size_t lines = 256 - 8, at = 0;
    while (lines > 0) {
        std::size_t count = std::min<std::size_t>(100, lines);
        std::size_t length = count * 21;
        out += std::to_string(count) + " beginbfrange\n" + ranges.substr(at, length) + "endbfrange\n";
        at += length;
        lines -= count;
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

Object identitySystemInfo() {
    Object info = Object::newDictionary();
    info.replaceKey("/Registry", Object::newString("Adobe"));
    info.replaceKey("/Ordering", Object::newString("Identity"));
    info.replaceKey("/Supplement", Object::newInteger(0));
    return info;
}

// The catalogue file standing in for the font's name (the descendant's, else the Type 0 font's,
// without subset prefix); nullptr when the catalogue has none.
const assets::CatalogueFont* catalogueFontForName(Object type0, Object cidFont) {
    for (Object font : {cidFont, type0}) {
        std::string name = font.hasKey("/BaseFont") ? nameWithoutSlash(font.getKey("/BaseFont")) : "";
        if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
        if (name.empty()) continue;
        if (auto found = assets::FindFont(name)) return *found;
    }
    return nullptr;
}

} // namespace

Status rebuildCompositeFont(PdfDocument& doc, Object type0) {
    std::string fontName = type0.hasKey("/BaseFont") ? nameWithoutSlash(type0.getKey("/BaseFont")) : "";
    auto failFont = [&](const std::string& why) {
        return fail("composite font " + fontName + " cannot be embedded: " + why);
    };
    auto descendants = resolveArray(type0.getKey("/DescendantFonts"));
    if (!descendants || !descendants->isArray() || descendants->getArrayNItems() < 1)
        return failFont("it has no descendant font");
    auto cidFont = resolveDictionary(descendants->getArrayItem(0));
    if (!cidFont || !cidFont->isDictionary()) return failFont("its descendant font is unreadable");

    const std::string encoding = nameWithoutSlash(type0.getKey("/Encoding"));
    const bool vertical = encoding.ends_with("-V");
    CodeUnicodeMap toUnicode;
    if (type0.hasKey("/ToUnicode")) {
        auto stream = resolveStream(type0.getKey("/ToUnicode"));
        if (stream && stream->isStream()) {
            if (auto decoded = doc.decodeStream(*stream)) toUnicode = parseToUnicode(*decoded);
        }
    }

    // The character of each CID (CID = two-byte code once the font is Identity-encoded).
    std::map<std::uint32_t, char32_t> cidUnicode;
    const bool unicodeCMap = isUnicodeCMap(encoding);
    if (unicodeCMap) {
        // Two-byte codes are the characters themselves (surrogates aside).
        for (std::uint32_t code = 1; code < 0x10000; ++code)
            if (code < 0xD800 || code > 0xDFFF) cidUnicode[code] = code;
    } else if (encoding == "Identity-H" || encoding == "Identity-V") {
        const std::string ordering = adobeOrdering(*cidFont);
        // Identity codes are two bytes: a ToUnicode entry for a longer code names no CID of this
        // font (and would make the CIDToGIDMap gigabytes long).
        for (const auto& [code, unicode] : toUnicode)
            if (code <= 0xFFFF) cidUnicode[code] = unicode;
        if (cidUnicode.empty() && !ordering.empty()) {
            for (std::uint32_t cid = 0; cid < 65536; ++cid) {
                char32_t unicode = cidToUnicode(ordering, cid);
                if (unicode != 0) cidUnicode[cid] = unicode;
            }
        }
    } else {
        return failFont("its encoding " + (encoding.empty() ? std::string("(embedded CMap)") : encoding) +
                        " is not supported");
    }

    // The catalogue's replacement for the font's name when it has a glyph for every character;
    // else the program (that one or a CJK one) with glyphs for most of them. Its glyph for each
    // entry of cidUnicode (in the map's order) is kept from the count.
    const assets::CatalogueFont* program = nullptr;
    std::vector<std::uint32_t> programGlyphs;
    std::size_t best = 0;
    auto consider = [&](const assets::CatalogueFont* candidate) {
        if (!candidate) return;
        const FontGlyphs candidateGlyphs = catalogueGlyphs(*candidate);
        std::vector<std::uint32_t> candidateGlyphIds;
        candidateGlyphIds.reserve(cidUnicode.size());
        std::size_t found = 0;
        for (const auto& entry : cidUnicode) {
            candidateGlyphIds.push_back(candidateGlyphs.glyphFor(entry.second));
            found += candidateGlyphIds.back() != 0;
        }
        if (!program || found > best) {
            program = candidate;
            programGlyphs = std::move(candidateGlyphIds);
            best = found;
        }
    };
    const assets::CatalogueFont* named = catalogueFontForName(type0, *cidFont);
    consider(named);
    if (!named || best < cidUnicode.size()) {
        for (std::string_view file : assets::kCjkFontFiles) consider(assets::FontFile(file));
    }
    if (!program) return failFont("no CJK program in the catalogue");
    const FontGlyphs glyphs = catalogueGlyphs(*program);

    std::map<std::uint32_t, std::int64_t> widths;
    std::string cidToGid;
    auto nextGlyph = programGlyphs.begin();
    for (const auto& [cid, unicode] : cidUnicode) {
        const std::uint32_t glyph = *nextGlyph++;
        if (glyph == 0) continue;
        if (cidToGid.size() < 2 * (cid + 1)) cidToGid.resize(2 * (cid + 1), '\0');
        cidToGid[2 * cid] = static_cast<char>(glyph >> 8);
        cidToGid[2 * cid + 1] = static_cast<char>(glyph & 0xFF);
        widths[cid] = glyphs.widthOf(glyph);
    }
    if (widths.empty()) return failFont("no character is known for its codes");

    auto fontFile = createFontStream(doc, program->bytes);
    if (!fontFile) return failFont("unable to create font stream: " + fontFile.error().message());
    auto map = doc.newFlateStream(cidToGid);
    if (!map) return failFont("unable to create CIDToGIDMap: " + map.error().message());
    Object toUnicodeStream;
    if (unicodeCMap && !type0.hasKey("/ToUnicode")) {
        auto stream = doc.newFlateStream(identityUcs2ToUnicode());
        if (!stream) return failFont("unable to create ToUnicode: " + stream.error().message());
        toUnicodeStream = *stream;
    }

    info("Embedded %s in composite font %s", std::string(program->fileName).c_str(),
         fontName.c_str());
    FontMetrics metrics = parseFontMetrics(program->bytes);
    metrics.Flags = kSymbolic;
    std::string cidName = cidFont->hasKey("/BaseFont") ? nameWithoutSlash(cidFont->getKey("/BaseFont")) : fontName;
    if (cidName.size() > 7 && cidName[6] == '+') cidName.erase(0, 7);
    if (cidName.empty()) cidName = "CJKFallback";
    Object descriptor = doc.addObject(
        createFontDescriptor(doc, cidName, fontFile->getObjectID(), metrics));

    Object cid = *cidFont;
    cid.replaceKey("/Subtype", Object::newName("/CIDFontType2"));
    cid.replaceKey("/BaseFont", Object::newName("/" + cidName));
    cid.replaceKey("/FontDescriptor", descriptor);
    cid.replaceKey("/CIDToGIDMap", *map);
    cid.replaceKey("/W", widthsArray(widths));
    cid.replaceKey("/DW", Object::newInteger(kDefaultWidth));
    if (unicodeCMap || !cid.hasKey("/CIDSystemInfo")) cid.replaceKey("/CIDSystemInfo", identitySystemInfo());
    if (unicodeCMap) {
        type0.replaceKey("/Encoding", Object::newName(vertical ? "/Identity-V" : "/Identity-H"));
        if (toUnicodeStream.isStream()) type0.replaceKey("/ToUnicode", toUnicodeStream);
    }
    return {};
}

} // namespace nuvra::fixer::fonts
