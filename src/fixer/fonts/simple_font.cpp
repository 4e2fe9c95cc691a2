#include "fixer/fonts/simple_font.h"

#include <map>
#include <vector>

#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer::fonts {
namespace {

// The glyph of `unicode` in the program; 0 when it has none.
std::uint32_t glyphFor(const FontGlyphs& glyphs, char32_t unicode) {
    return unicode == 0 ? 0 : glyphs.glyphFor(unicode);
}

} // namespace

SimpleFontText simpleFontText(PdfDocument& doc, Object fontDict, const CodeNames& builtin) {
    SimpleFontText text;
    text.names = resolveCodeNames(fontDict, builtin, &text.differs);
    CodeUnicodeMap toUnicode;
    if (fontDict.hasKey("/ToUnicode")) {
        auto stream = resolveStream(fontDict.getKey("/ToUnicode"));
        if (stream && stream->isStream()) {
            if (auto decoded = doc.decodeStream(*stream)) toUnicode = parseToUnicode(*decoded);
        }
    }
    for (int code = 0; code < 256; ++code) {
        const std::string& name = text.names[static_cast<size_t>(code)];
        // A name of the glyph list (one lookup: listed names have no suffix), else the other
        // naming rules.
        char32_t unicode = name.empty() ? 0 : glyphListUnicode(name);
        const bool listed = unicode != 0;
        if (!listed && !name.empty()) unicode = unicodeForGlyphName(name);
        text.listedName[static_cast<size_t>(code)] = listed;
        if (unicode != 0 && !listed && !name.starts_with("u")) text.needsToUnicode = true;
        if (unicode == 0) {
            auto found = toUnicode.find(static_cast<std::uint32_t>(code));
            if (found != toUnicode.end()) unicode = found->second;
        }
        text.unicode[static_cast<size_t>(code)] = unicode;
    }
    return text;
}

Coverage coverage(const SimpleFontText& text, const FontGlyphs& glyphs) {
    Coverage result;
    for (int code = 0; code < 256; ++code) {
        char32_t unicode = text.unicode[static_cast<size_t>(code)];
        if (glyphFor(glyphs, unicode) != 0) {
            ++result.covered;
            if (text.differs[static_cast<size_t>(code)]) ++result.coveredDifferences;
        } else if (unicode != 0 || !text.names[static_cast<size_t>(code)].empty()) ++result.uncovered;
    }
    return result;
}

Status writeSimpleFontEncoding(PdfDocument& doc, Object fontDict, const SimpleFontText& text,
                               const FontGlyphs& glyphs) {
    // Each code keeps WinAnsi's glyph unless it stands for a character the program has: then a
    // /Differences entry names that character's glyph (a glyph-list name the reader maps through
    // the program's Unicode cmap).
    Object differences = Object::newArray();
    std::array<std::int64_t, 256> widths{};
    int firstChar = 256, lastChar = -1, previous = -2;
    for (int code = 0; code < 256; ++code) {
        const std::string& original = text.names[static_cast<size_t>(code)];
        const char32_t unicode = text.unicode[static_cast<size_t>(code)];
        const std::string_view winAnsi = encodingGlyphName(BaseEncoding::WinAnsi, code);
        std::uint32_t glyph = glyphFor(glyphs, unicode);
        if (glyph != 0) {
            std::string name = text.listedName[static_cast<size_t>(code)]
                                   ? original
                                   : glyphNameForUnicode(unicode);
            if (name != winAnsi) {
                if (previous != code - 1) differences.appendItem(Object::newInteger(code));
                differences.appendItem(Object::newName("/" + name));
                previous = code;
            }
        } else if (!winAnsi.empty()) {
            glyph = glyphFor(glyphs, unicodeForGlyphName(winAnsi));
        }
        if (glyph == 0) continue;
        widths[static_cast<size_t>(code)] = glyphs.widthOf(glyph);
        firstChar = std::min(firstChar, code);
        lastChar = code;
    }
    // Codes 32..255 are always listed, as for every replaced font; lower codes when they are used.
    firstChar = std::min(firstChar, kFirstChar);
    lastChar = kLastChar;

    if (differences.getArrayNItems() == 0) {
        fontDict.replaceKey("/Encoding", Object::newName("/WinAnsiEncoding"));
    } else {
        Object encoding = Object::newDictionary();
        encoding.replaceKey("/Type", Object::newName("/Encoding"));
        encoding.replaceKey("/BaseEncoding", Object::newName("/WinAnsiEncoding"));
        encoding.replaceKey("/Differences", differences);
        fontDict.replaceKey("/Encoding", encoding);
    }
    // The array is made in one go, and equal widths share one integer object: integers never
    // change once made, and making one costs the library four allocations.
    std::vector<Object> items;
    items.reserve(static_cast<size_t>(lastChar - firstChar + 1));
    std::map<std::int64_t, Object> integers;
    for (int code = firstChar; code <= lastChar; ++code) {
        const std::int64_t width = widths[static_cast<size_t>(code)];
        auto [made, isNew] = integers.try_emplace(width);
        if (isNew) made->second = Object::newInteger(width);
        items.push_back(made->second);
    }
    Object array = Object::newArray(items);
    fontDict.replaceKey("/FirstChar", Object::newInteger(firstChar));
    fontDict.replaceKey("/LastChar", Object::newInteger(lastChar));
    fontDict.replaceKey("/Widths", doc.addObject(array));

    if (text.needsToUnicode && !fontDict.hasKey("/ToUnicode")) {
        CodeUnicodeMap map;
        for (int code = 0; code < 256; ++code) {
            char32_t unicode = text.unicode[static_cast<size_t>(code)];
            if (unicode != 0) map[static_cast<std::uint32_t>(code)] = unicode;
        }
        auto stream = doc.newFlateStream(writeToUnicode(map, 1));
        if (!stream) return fail("unable to create ToUnicode stream", stream.error());
        fontDict.replaceKey("/ToUnicode", *stream);
    }
    return {};
}

} // namespace nuvra::fixer::fonts
