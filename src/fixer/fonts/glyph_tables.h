#pragma once
// Glyph names and character codes: the Adobe Glyph List, the PDF base encodings and the built-in
// encodings of Symbol and ZapfDingbats, and the CID-to-Unicode tables of the Adobe CJK
// collections. The data is generated at build time from Debian packages (tools/).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvra::fixer::fonts {

namespace data {
struct GlyphNameEntry {
    const char* name;
    char32_t unicode;
};
struct CidCollection {
    const char* ordering; // "Japan1", "GB1", "CNS1", "Korea1"
    const std::uint32_t* unicodes;
    std::size_t size;
};
extern const GlyphNameEntry kGlyphList[];
extern const std::size_t kGlyphListSize;
extern const GlyphNameEntry kDingbatNames[];
extern const std::size_t kDingbatNamesSize;
// Standard, WinAnsi, MacRoman, MacExpert, Symbol, ZapfDingbats; nullptr for .notdef.
extern const char* const kEncodings[6][256];
extern const CidCollection kCidCollections[4];
} // namespace data

enum class BaseEncoding { Standard, WinAnsi, MacRoman, MacExpert, Symbol, ZapfDingbats };

// The glyph name of `code` (0..255) in `encoding`; empty where the code has no glyph.
std::string_view encodingGlyphName(BaseEncoding encoding, int code);

// True when `name` is a name of the Adobe Glyph List.
bool isGlyphListName(std::string_view name);

// The character a glyph name stands for: Adobe Glyph List names, ZapfDingbats names (a1...),
// uniXXXX and uXXXX[XX] names; a suffix after a period is ignored ("a.sc"). 0 when unknown.
char32_t unicodeForGlyphName(std::string_view name);

// A glyph name for `unicode` that every reader maps back to it: "uniXXXX" or "uXXXXX".
std::string glyphNameForUnicode(char32_t unicode);

// The character of `cid` in the Adobe collection `ordering` ("Japan1"...); 0 when unknown.
char32_t cidToUnicode(std::string_view ordering, std::uint32_t cid);

} // namespace nuvra::fixer::fonts
