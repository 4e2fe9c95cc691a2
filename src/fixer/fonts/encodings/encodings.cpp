/*
 * Works out which glyph name each of the 256 codes of a simple font selects. A starting table
 * comes from a base encoding, which builtinEncoding can choose by font name and subtype, or from
 * the clear text of a Type 1 program. resolveCodeNames takes such a table and lays the font
 * dictionary's /Encoding over it, first a named base and then /Differences. Tables are returned by
 * value and no state is kept between calls.
 */
#include "fixer/fonts/encodings/encodings.h"

#include <cctype>
#include <charconv>

#include "fixer/assets/assets.h"

namespace nuvra::fixer::fonts {
namespace {

// Names are compared with their leading slash. `out` is written only on a match, so callers must
// test the result before they read it.
bool baseEncodingByName(const std::string& name, BaseEncoding& out) {
    if (name == "/WinAnsiEncoding") out = BaseEncoding::WinAnsi;
    else if (name == "/MacRomanEncoding") out = BaseEncoding::MacRoman;
    else if (name == "/MacExpertEncoding") out = BaseEncoding::MacExpert;
    else if (name == "/StandardEncoding") out = BaseEncoding::Standard;
    else return false;
    return true;
}

// Applies a /Differences array: a code, then the names of that code and the following ones.
void applyDifferences(Object differences, CodeNames& names) {
    // Stays negative until the first integer, so names placed before any code are ignored.
    int code = -1;
    for (int i = 0; i < differences.getArrayNItems(); ++i) {
        Object item = differences.getArrayItem(i);
        if (item.isInteger()) {
            code = item.getIntValueAsInt();
        } else if (item.isName() && code >= 0) {
            // Codes past 255 are still counted but not stored. [96 /grave /a] sets 96 to "grave"
            // and 97 to "a".
            if (code <= 255) names[static_cast<size_t>(code)] = item.getName().substr(1);
            ++code;
        }
    }
}

} // namespace

CodeNames baseEncodingNames(BaseEncoding encoding) {
    CodeNames names;
    for (int code = 0; code < 256; ++code)
        names[static_cast<size_t>(code)] = encodingGlyphName(encoding, code);
    return names;
}

bool isSymbolFontName(std::string_view baseFont) {
    const std::string normalized = assets::NormalizeFontName(baseFont);
    // Compared whole, not by prefix, so a longer name that merely begins with "symbol" does not
    // match.
    return normalized == "symbol" || normalized == "symbolbold" || normalized == "symbolitalic" ||
           normalized == "symbolbolditalic";
}

bool isDingbatsFontName(std::string_view baseFont) {
    const std::string normalized = assets::NormalizeFontName(baseFont);
    return normalized.starts_with("zapfdingbats") || normalized == "itczapfdingbats" ||
           normalized == "dingbats";
}

bool isPictographFontName(std::string_view baseFont) {
    const std::string normalized = assets::NormalizeFontName(baseFont);
    return normalized.starts_with("wingdings") || normalized.starts_with("webdings");
}

BaseEncoding builtinEncoding(std::string_view baseFont, std::string_view subtype) {
    // The name is tested before the subtype: a TrueType font called Symbol gets the Symbol
    // encoding, not WinAnsi.
    if (isSymbolFontName(baseFont)) return BaseEncoding::Symbol;
    if (isDingbatsFontName(baseFont)) return BaseEncoding::ZapfDingbats;
    return subtype == "TrueType" ? BaseEncoding::WinAnsi : BaseEncoding::Standard;
}

CodeNames resolveCodeNames(Object fontDict, const CodeNames& builtin, std::array<bool, 256>* differs) {
    CodeNames names = builtin;
    // Cleared before the early returns, so the caller's array is valid on each path and all false
    // when no /Differences array applies.
    if (differs) differs->fill(false);
    if (!fontDict.hasKey("/Encoding")) return names;
    Object encoding = fontDict.getKey("/Encoding");
    BaseEncoding base;
    if (encoding.isName()) {
        // An unknown encoding name leaves the built-in names in place.
        if (baseEncodingByName(encoding.getName(), base)) names = baseEncodingNames(base);
        return names;
    }
    if (!encoding.isDictionary()) return names;
    Object baseName = encoding.getKey("/BaseEncoding");
    if (baseName.isName() && baseEncodingByName(baseName.getName(), base))
        names = baseEncodingNames(base);
    Object differences = encoding.getKey("/Differences");
    if (!differences.isArray()) return names;
    if (!differs) {
        applyDifferences(differences, names);
        return names;
    }
    // Taken after /BaseEncoding has been applied, so `differs` marks changes made by /Differences
    // alone. A code given the name it already had is not marked.
    const CodeNames before = names;
    applyDifferences(differences, names);
    for (size_t code = 0; code < 256; ++code)
        (*differs)[code] = !names[code].empty() && names[code] != before[code];
    return names;
}

CodeNames type1ProgramEncoding(std::string_view program) {
    const std::size_t encodingAt = program.find("/Encoding");
    if (encodingAt == std::string_view::npos) return baseEncodingNames(BaseEncoding::Standard);
    // 9 is the length of "/Encoding".
    std::string_view rest = program.substr(encodingAt + 9);
    std::size_t first = rest.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && rest.substr(first).starts_with("StandardEncoding"))
        return baseEncodingNames(BaseEncoding::Standard);
    // The entries end where the encrypted part begins (eexec) or at the encoding's "readonly def".
    rest = rest.substr(0, rest.find("eexec"));
    // Codes without an entry keep an empty name.
    CodeNames names;
    for (std::size_t at = rest.find("dup "); at != std::string_view::npos;
         at = rest.find("dup ", at + 4)) {
        std::string_view entry = rest.substr(at + 4);
        int code = -1;
        auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), code);
        // Other uses of "dup" in the text are passed over here, as no number from 0 to 255 follows
        // them.
        if (error != std::errc() || code < 0 || code > 255) continue;
        std::string_view tail(end, static_cast<std::size_t>(entry.data() + entry.size() - end));
        std::size_t slash = tail.find_first_not_of(" \t\r\n");
        if (slash == std::string_view::npos || tail[slash] != '/') continue;
        // For "dup 65 /A put" the tail is " /A put": slash is 1, nameEnd is 3, and the one
        // character between them is the name "A". If no delimiter follows, substr stops at the end
        // of the text.
        std::size_t nameEnd = tail.find_first_of(" \t\r\n/[]{}()<>", slash + 1);
        names[static_cast<size_t>(code)] = std::string(tail.substr(slash + 1, nameEnd - slash - 1));
    }
    return names;
}

} // namespace nuvra::fixer::fonts
