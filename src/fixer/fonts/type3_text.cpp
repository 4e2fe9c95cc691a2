#include "fixer/fonts/type3_text.h"

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer::fonts {
namespace {

constexpr char32_t kPrivateUseStart = 0xE000;

} // namespace

Status mapType3Text(PdfDocument& doc, Object fontDict, const std::set<std::uint32_t>& shown) {
    // Names as a reader gives them: /Encoding over the encoding a font of no known program has.
    Object baseFont = fontDict.getKey("/BaseFont");
    const std::string base = baseFont.isName() ? baseFont.getName().substr(1) : std::string();
    const CodeNames names =
        resolveCodeNames(fontDict, baseEncodingNames(builtinEncoding(base, "Type3")));
    CodeUnicodeMap map;
    Object present = fontDict.getKey("/ToUnicode");
    if (present.isStream()) {
        if (auto decoded = doc.decodeStream(present)) map = parseToUnicode(*decoded);
    }
    bool missing = false;
    for (std::uint32_t code : shown) {
        if (code > 255 || map.contains(code)) continue;
        const std::string& name = names[code];
        if (!name.empty() && unicodeForGlyphName(name) != 0) continue;
        missing = true;
        break;
    }
    if (!missing) return {};

    // The map takes over from the names for the shown codes: each gets the character of its
    // name, or a private-use one.
    int privateUse = 0;
    for (std::uint32_t code : shown) {
        if (code > 255 || map.contains(code)) continue;
        const char32_t named = names[code].empty() ? 0 : unicodeForGlyphName(names[code]);
        map[code] = named != 0 ? named : kPrivateUseStart + code;
        if (named == 0) ++privateUse;
    }
    auto stream = doc.newFlateStream(writeToUnicode(map, 1));
    if (!stream) return fail("unable to create ToUnicode stream", stream.error());
    fontDict.replaceKey("/ToUnicode", *stream);
    info("Type 3 font %d: %d shown codes without a character mapped to private-use characters",
         fontDict.getObjectID(), privateUse);
    return {};
}

} // namespace nuvra::fixer::fonts
