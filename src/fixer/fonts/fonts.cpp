#include "fixer/fonts/fonts.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "fixer/assets/assets.h"
#include "fixer/fonts/cid_widths.h"
#include "fixer/fonts/class_fallback.h"
#include "fixer/fonts/composite_agreement.h"
#include "fixer/fonts/composite_font.h"
#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/font_usage.h"
#include "fixer/fonts/pictograph_font.h"
#include "fixer/fonts/programs/catalogue_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/fonts/simple_font.h"
#include "fixer/fonts/truetype_agreement.h"
#include "fixer/fonts/type1_agreement.h"
#include "fixer/fonts/type3_text.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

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

// The glyph names of the codes of a simple font before replacement: those of its embedded
// Type 1 program, or the built-in encoding its name implies. Wingdings-like fonts have no
// names a reader knows: their text comes from /ToUnicode alone.
fonts::CodeNames builtinCodeNames(PdfDocument& doc, Object descriptor, const std::string& name,
                                  const std::string& subtype) {
    if (descriptor.isDictionary() && descriptor.hasKey("/FontFile")) {
        auto program = resolveStream(descriptor.getKey("/FontFile"));
        if (program && program->isStream()) {
            if (auto decoded = doc.decodeStream(*program)) {
                Object length1 = program->getDict().getKey("/Length1");
                std::string_view clear = *decoded;
                if (length1.isInteger() && length1.getIntValue() > 0)
                    clear = clear.substr(0, static_cast<size_t>(length1.getIntValue()));
                return fonts::type1ProgramEncoding(clear);
            }
        }
    }
    if (fonts::isPictographFontName(name)) return {};
    return fonts::baseEncodingNames(fonts::builtinEncoding(name, subtype));
}

// True for a descriptor flagged symbolic and not non-symbolic.
bool isSymbolicOnly(Object descriptor) {
    if (!descriptor.isDictionary()) return false;
    Object flags = descriptor.getKey("/Flags");
    return flags.isInteger() && (flags.getIntValue() & 4) != 0 && (flags.getIntValue() & 32) == 0;
}

// A TrueType or compact program: kept as it is (a Type 1 program may still give way to a
// catalogue font that covers its glyphs).
bool hasEmbeddedProgram(Object descriptor) {
    const std::string key = rules::embeddedProgramKey(descriptor);
    return key == "/FontFile2" || key == "/FontFile3";
}

// A font's /BaseFont without the slash (and without a subset prefix unless `keepPrefix`);
// "(unnamed)" when it has none.
std::string fontName(Object font, bool keepPrefix = true) {
    std::string name = font.hasKey("/BaseFont") && font.getKey("/BaseFont").isName()
                           ? font.getKey("/BaseFont").getName().substr(1)
                           : std::string("(unnamed)");
    if (!keepPrefix && name.size() > 7 && name[6] == '+') name.erase(0, 7);
    return name;
}

void logWidthsTaken(int count, const std::string& name) {
    if (count > 0) info("Took %d width(s) of font %s from its program", count, name.c_str());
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
    const bool trueType =
        keyResolvesToName(dict, "/Subtype", "CIDFontType2") && descriptor.hasKey("/FontFile2");
    if (trueType) {
        ensureCIDToGIDMap(doc, dict);
        rebuildCIDWidths(doc, dict, descriptor.getKey("/FontFile2"));
    }
    const bool cff = keyResolvesToName(dict, "/Subtype", "CIDFontType0") &&
                     fonts::cidCffProgram(dict).isStream();
    if (trueType || cff) {
        logWidthsTaken(fonts::agreeCidWidths(doc, dict), fontName(dict));
    }
}

// Second pass for one object: true for a Type0 font whose descendant has no usable program.
bool isBrokenCompositeFont(Object dict) {
    std::string type;
    if (!dict.isDictionary() || !directName(dict, "/Type", type) || type != "Font") return false;
    if (!keyResolvesToName(dict, "/Subtype", "Type0")) return false;
    if (!dict.hasKey("/DescendantFonts")) return true;
    auto descendants = resolveArray(dict.getKey("/DescendantFonts"));
    if (!descendants || !descendants->isArray() || descendants->getArrayNItems() < 1) return true;
    auto first = resolveDictionary(descendants->getArrayItem(0));
    if (!first || !first->isDictionary()) return true;
    return !hasEmbeddedProgram(dictionaryAt(*first, "/FontDescriptor"));
}

// Puts a Wingdings-like font onto the catalogue symbol font that has the pictures of the codes it
// shows; its old ToUnicode (producers map these codes to private-use characters) gives way to
// one of the pictures' characters.
Status embedPictographFont(PdfDocument& doc, Object fontDict, const std::string& name,
                           fonts::PictographFont pictograph,
                           const std::set<std::uint32_t>& shownCodes) {
    auto chosen = fonts::pictographText(pictograph, name, shownCodes);
    if (!chosen) return std::unexpected(chosen.error());
    const assets::CatalogueFont& program = *chosen->program;
    info("Drawing the pictographs of %s with %s", name.c_str(),
         std::string(program.fileName).c_str());
    auto stream = createFontStream(doc, program.bytes);
    if (!stream) return fail("unable to create font stream", stream.error());
    Object descriptor = doc.addObject(
        createFontDescriptor(doc, name, stream->getObjectID(), parseFontMetrics(program.bytes)));
    fontDict.replaceKey("/FontDescriptor", descriptor);
    fontDict.replaceKey("/BaseFont", nameObject(name));
    fontDict.replaceKey("/Subtype", Object::newName("/TrueType"));
    if (fontDict.hasKey("/ToUnicode")) fontDict.removeKey("/ToUnicode");
    return fonts::writeSimpleFontEncoding(doc, fontDict, chosen->text,
                                          fonts::catalogueGlyphs(program));
}

// True for a simple TrueType font dictionary whose descriptor holds a /FontFile2 program.
bool isEmbeddedSimpleTrueType(Object dict) {
    std::string type;
    if (!dict.isDictionary() || !directName(dict, "/Type", type) || type != "Font") return false;
    if (!keyResolvesToName(dict, "/Subtype", "TrueType")) return false;
    Object descriptor = dictionaryAt(dict, "/FontDescriptor");
    return descriptor.isDictionary() && descriptor.hasKey("/FontFile2");
}

// Why a font cannot keep its program: its text shows `code`, which the program cannot draw.
std::string missingGlyphReason(std::uint32_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return "its text shows code " + std::string(text) + ", which its embedded program has no glyph for";
}

// Gives `font` a copy of its descriptor without the program under `programKey`: the step that
// embeds fonts without program then puts the catalogue's replacement in its place.
void dropProgram(PdfDocument& doc, Object font, const char* programKey) {
    Object copy = dictionaryAt(font, "/FontDescriptor").shallowCopy();
    copy.removeKey(programKey);
    if (copy.hasKey("/CharSet")) copy.removeKey("/CharSet");
    font.replaceKey("/FontDescriptor", doc.addObject(copy));
}

// What shown codes without a glyph (`missing`) mean for `font`: nothing (an empty reason) when
// there are none or the shown codes are unknown, the reason to replace its program when the
// catalogue knows its name, and a refusal otherwise.
Result<std::string> missingGlyphs(Object font, const std::vector<std::uint32_t>& missing,
                                  const std::set<std::uint32_t>* shown) {
    if (missing.empty() || !shown) return std::string();
    const std::string name = fontName(font, false);
    const std::string why = missingGlyphReason(missing.front());
    if (!assets::FindFont(name)) return fail("font " + name + " cannot be kept: " + why);
    return why;
}

// Makes an embedded TrueType font agree with its program. A shown code the program cannot draw
// makes it a font without program (replaced from the catalogue in the next step) when the
// catalogue knows its name, and fails the stage otherwise.
Status agreeTrueTypeFont(PdfDocument& doc, Object font, const std::set<std::uint32_t>* shown) {
    const fonts::TrueTypeAgreement agreement = fonts::agreeWithProgram(doc, font, shown);
    if (agreement.encodingRewritten)
        info("Gave font %s an encoding of the glyph list (WinAnsiEncoding)", fontName(font).c_str());
    logWidthsTaken(agreement.widthsRewritten, fontName(font));
    auto why = missingGlyphs(font, agreement.missing, shown);
    if (!why || why->empty()) return why ? Status{} : Status(std::unexpected(why.error()));
    const std::string name = fontName(font, false);
    const bool symbolic = rules::isSymbolicFont(dictionaryAt(font, "/FontDescriptor"));
    if (symbolic && !fonts::nameCodesByToUnicode(doc, font, *shown))
        return fail("font " + name + " cannot be replaced: " + *why +
                    ", and its ToUnicode does not tell every character");
    warn("Font %s: %s; replaced from the catalogue", name.c_str(), why->c_str());
    dropProgram(doc, font, "/FontFile2");
    return {};
}

// True for a simple Type 1 font dictionary whose program (Type 1 or CFF) names its glyphs.
bool isEmbeddedNamedSimpleFont(Object dict) {
    std::string type;
    if (!dict.isDictionary() || !directName(dict, "/Type", type) || type != "Font") return false;
    if (!keyResolvesToName(dict, "/Subtype", "Type1") && !keyResolvesToName(dict, "/Subtype", "MMType1"))
        return false;
    return !fonts::namedProgramKey(dictionaryAt(dict, "/FontDescriptor")).empty();
}

// Makes an embedded Type 1 or CFF font agree with its program, as above. Before its program
// goes, the font's codes are pinned to the glyph names the program gave them, so that the
// replacement draws the same characters.
Status agreeNamedFont(PdfDocument& doc, Object font, const std::set<std::uint32_t>* shown) {
    const fonts::Type1Agreement agreement = fonts::agreeWithNamedProgram(doc, font, shown);
    if (agreement.charSetRewritten)
        info("Listed the glyphs of font %s in its CharSet anew", fontName(font).c_str());
    logWidthsTaken(agreement.widthsRewritten, fontName(font));
    auto why = missingGlyphs(font, agreement.missing, shown);
    if (!why || why->empty()) return why ? Status{} : Status(std::unexpected(why.error()));
    const std::string name = fontName(font, false);
    Object descriptor = dictionaryAt(font, "/FontDescriptor");
    const std::string key = fonts::namedProgramKey(descriptor);
    auto bytes = doc.decodeStream(descriptor.getKey(key));
    const std::optional<fonts::ProgramWidths> program =
        bytes ? fonts::readNamedProgram(key, *bytes) : std::nullopt;
    if (!program) return fail("font " + name + " cannot be kept: " + *why);
    const fonts::CodeNames names = fonts::resolveCodeNames(font, program->builtinEncoding);
    Object differences = Object::newArray();
    for (std::uint32_t code = 0; code < 256; ++code) {
        const std::string& glyph = names[code];
        if (glyph.empty() || glyph == ".notdef") continue;
        differences.appendItem(Object::newInteger(code));
        differences.appendItem(nameObject(glyph.front() == '/' ? glyph.substr(1) : glyph));
    }
    Object encoding = Object::newDictionary();
    encoding.replaceKey("/Type", Object::newName("/Encoding"));
    encoding.replaceKey("/Differences", differences);
    font.replaceKey("/Encoding", encoding);
    warn("Font %s: %s; replaced from the catalogue", name.c_str(), why->c_str());
    dropProgram(doc, font, key.c_str());
    return {};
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

Status embedFont(PdfDocument& doc, Object fontDict, const ShownCodes& shownCodes) {
    // Type 3 glyphs are content streams of the font itself, allowed as they are.
    std::string subtype;
    if (fontDict.hasKey("/Subtype")) {
        auto resolved = resolveName(fontDict.getKey("/Subtype"));
        if (resolved) subtype = *resolved;
    }
    if (subtype == "Type3") return {};

    if (!fontDict.hasKey("/BaseFont")) return fail("BaseFont not found");
    auto baseFont = resolveName(fontDict.getKey("/BaseFont"));
    if (!baseFont) return fail("unable to dereference BaseFont", baseFont.error());

    Object oldDescriptor = dictionaryAt(fontDict, "/FontDescriptor");
    if (hasEmbeddedProgram(oldDescriptor)) {
        info("Font already embedded, skipping: %s", baseFont->c_str());
        return {};
    }

    // A subset prefix is six characters and a plus sign.
    std::string name = *baseFont;
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    info("Replacing font: %s", name.c_str());

    const bool embeddedType1 = oldDescriptor.isDictionary() && oldDescriptor.hasKey("/FontFile");
    if (auto pictograph = fonts::pictographFontFor(name); pictograph && !embeddedType1) {
        return embedPictographFont(doc, fontDict, name, *pictograph,
                                   shownCodes ? shownCodes(fontDict)
                                              : fonts::codesWithWidth(fontDict));
    }
    // Any other symbolic TrueType font without encoding selects glyphs by code in a program the
    // catalogue does not know: its text is known only through /ToUnicode, or not at all.
    if (subtype == "TrueType" && !embeddedType1 && !fontDict.hasKey("/Encoding") &&
        isSymbolicOnly(oldDescriptor) && !assets::FindFont(name) &&
        !fonts::isSymbolFontName(name) && !fonts::isDingbatsFontName(name)) {
        const std::set<std::uint32_t> shown =
            shownCodes ? shownCodes(fontDict) : fonts::codesWithWidth(fontDict);
        if (!shown.empty() && !fonts::nameCodesByToUnicode(doc, fontDict, shown))
            return fail("font " + name + " is a symbolic font the catalogue does not know, and "
                        "no character is known for the codes its text shows");
    }

    // The catalogue's font for the name, else the closest by class; and the class font again when
    // it has glyphs for codes that the named one lacks (a Symbol-named font showing Latin text).
    const fonts::SimpleFontText text =
        fonts::simpleFontText(doc, fontDict, builtinCodeNames(doc, oldDescriptor, name, subtype));
    auto named = assets::FindFont(name);
    const assets::CatalogueFont* byClass = assets::FontFile(
        fonts::isPictographFontName(name)
            ? std::string("LumenaraDingbats-Regular.ttf")
            : fonts::classFallbackFile(fonts::classifyFont(name, oldDescriptor)));
    const assets::CatalogueFont* font = named ? *named : byClass;
    if (!font) return fail("unable to get font bytes for " + name, named.error());
    fonts::Coverage covered = fonts::coverage(text, fonts::catalogueGlyphs(*font));
    if (named && covered.uncovered > 0 && byClass) {
        // Codes the font's own /Differences name are the ones it surely shows; without any, all
        // codes of its encoding count.
        fonts::Coverage classCovered = fonts::coverage(text, fonts::catalogueGlyphs(*byClass));
        const bool better = std::find(text.differs.begin(), text.differs.end(), true) !=
                                    text.differs.end()
                                ? classCovered.coveredDifferences > covered.coveredDifferences
                                : classCovered.covered > covered.covered;
        if (better) {
            font = byClass;
            covered = classCovered;
        }
    }
    if (embeddedType1 && covered.uncovered > 0) {
        info("Keeping the embedded Type 1 program of %s: %s lacks %d of its glyphs", name.c_str(),
             std::string(font->fileName).c_str(), covered.uncovered);
        return {};
    }
    if (covered.covered == 0) {
        return fail("font " + name + " cannot be embedded: " + std::string(font->fileName) +
                    " has no glyph for the text it shows");
    }
    if (!named) {
        warn("Font %s is not in the catalogue: replaced by %s, the closest by class", name.c_str(),
             std::string(font->fileName).c_str());
    } else if (font != *named) {
        warn("Font %s shows characters that %s lacks: replaced by %s, the closest by class",
             name.c_str(), std::string((*named)->fileName).c_str(),
             std::string(font->fileName).c_str());
    }

    auto stream = createFontStream(doc, font->bytes);
    if (!stream) return fail("unable to create font stream", stream.error());
    Object descriptor = doc.addObject(
        createFontDescriptor(doc, name, stream->getObjectID(), parseFontMetrics(font->bytes)));
    fontDict.replaceKey("/FontDescriptor", descriptor);
    fontDict.replaceKey("/BaseFont", nameObject(name));
    fontDict.replaceKey("/Subtype", Object::newName("/TrueType"));
    return fonts::writeSimpleFontEncoding(doc, fontDict, text, fonts::catalogueGlyphs(*font));
}

void ensureCIDToGIDMap(PdfDocument& doc, Object cidFont) {
    if (rules::hasCidToGidMap(doc, cidFont)) return;
    cidFont.replaceKey("/CIDToGIDMap", Object::newName("/Identity"));
}

Status processFonts(PdfDocument& doc, const ConversionOptions& options, ConversionRun&) {
    info("Analyzing and embedding fonts...");
    // A document that was never read from a file (a moved-from facade) has nothing to scan; the
    // message text is the stage's documented failure wording and stays as it is.
    if (!doc.isInitialized()) return fail("optimization context not initialized");

    for (Object& object : doc.allObjects()) {
        try {
            normalizeFontDictionary(doc, object);
        } catch (const std::exception&) {
        }
    }

    // Every composite font agrees with its CMap (before those without program are rebuilt).
    for (Object& object : doc.allObjects()) {
        Status agreed;
        try {
            std::string type;
            if (!object.isDictionary() || !directName(object, "/Type", type) || type != "Font" ||
                !keyResolvesToName(object, "/Subtype", "Type0"))
                continue;
            agreed = fonts::agreeCompositeFont(doc, object);
        } catch (const std::exception& e) {
            agreed = fail(e.what());
        }
        if (!agreed) return agreed;
    }

    // Composite fonts without a program are rebuilt on the catalogue's font for their name or its
    // CJK font; one that cannot be would lose its text, so it ends the conversion.
    for (Object& object : doc.allObjects()) {
        bool broken = false;
        try {
            broken = isBrokenCompositeFont(object);
        } catch (const std::exception&) {
        }
        if (!broken) continue;
        Status rebuilt;
        try {
            rebuilt = fonts::rebuildCompositeFont(doc, object);
        } catch (const std::exception& e) {
            rebuilt = fail(e.what());
        }
        if (!rebuilt) return rebuilt;
    }

    // The codes each font shows, read from the content only when a font needs them.
    std::optional<FontUsage> usage;
    const ShownCodes shownCodes = [&](Object font) {
        if (!usage) usage = collectFontUsage(doc);
        if (!font.isIndirect() || !usage->known(font.getObjGen()))
            return fonts::codesWithWidth(font);
        auto found = usage->codes.find(font.getObjGen());
        return found == usage->codes.end() ? std::set<std::uint32_t>() : found->second;
    };

    // Embedded simple fonts (TrueType, Type 1, CFF) agree with their programs before the fonts
    // without one are embedded (a font whose program cannot draw its text joins those).
    for (Object& object : doc.allObjects()) {
        Status agreed;
        try {
            const bool trueType = isEmbeddedSimpleTrueType(object);
            if (!trueType && !isEmbeddedNamedSimpleFont(object)) continue;
            const std::set<std::uint32_t> shown = shownCodes(object);
            const bool known = object.isIndirect() && usage->known(object.getObjGen());
            agreed = trueType ? agreeTrueTypeFont(doc, object, known ? &shown : nullptr)
                              : agreeNamedFont(doc, object, known ? &shown : nullptr);
        } catch (const std::exception& e) {
            agreed = fail(e.what());
        }
        if (!agreed) return agreed;
    }

    // At levels U and A every shown code stands for a character, Type 3 glyphs included.
    if (options.Level != rules::Level::B) {
        for (Object& object : doc.allObjects()) {
            Status mapped;
            try {
                std::string type;
                if (!object.isDictionary() || !directName(object, "/Type", type) ||
                    type != "Font" || !keyResolvesToName(object, "/Subtype", "Type3"))
                    continue;
                mapped = fonts::mapType3Text(doc, object, shownCodes(object));
            } catch (const std::exception& e) {
                mapped = fail(e.what());
            }
            if (!mapped) return mapped;
        }
    }

    std::string firstFailure;
    for (Object& object : doc.allObjects()) {
        std::string type;
        try {
            if (!object.isDictionary() || !directName(object, "/Type", type) || type != "Font")
                continue;
            if (keyResolvesToName(object, "/Subtype", "Type0")) continue;
        } catch (const std::exception&) {
            continue;
        }
        Status embedded;
        try {
            embedded = embedFont(doc, object, shownCodes);
        } catch (const std::exception& e) {
            embedded = fail(e.what());
        }
        if (!embedded) {
            warn("Unable to embed font object %d: %s", object.getObjectID(),
                 embedded.error().message().c_str());
            if (firstFailure.empty()) {
                firstFailure = "font object " + std::to_string(object.getObjectID()) +
                               " is not embedded: " + embedded.error().message();
            }
        }
    }
    // The stage is done reading catalogue files; the writer reads the embedded ones again from
    // the executable (and hands their pages back once written).
    assets::ReleaseFontPages();
    if (!firstFailure.empty()) return fail(firstFailure);
    return {};
}

} // namespace nuvra::fixer
