#pragma once
// Glyph names and character codes: the Adobe Glyph List, the PDF base encodings and the built-in
// encodings of Symbol and ZapfDingbats, and the CID-to-Unicode tables of the Adobe CJK
// collections. The data is generated at build time from Debian packages (fonts/tools/).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvra::fixer::fonts {

namespace data {
// Names are kept as offsets into one character block (kNames), so that the tables hold no
// pointers: they need no relocation when the program is loaded and no work on first use.
struct NameRef {
    std::uint32_t offset; // into kNames
    std::uint32_t length; // 0: no name
};
struct GlyphNameEntry {
    NameRef name;
    char32_t unicode;
};
struct CidCollection {
    char ordering[8];    // "Japan1", "GB1", "CNS1", "Korea1"
    std::uint32_t first; // index of CID 0 in kCidUnicodes
    std::uint32_t size;
};
extern const char kNames[];
// Both sorted by name, each with a hash table made at build time: a power-of-two number of
// slots, each 0 or an entry's index + 1, filled by linear probing from the name's FNV-1a hash.
extern const GlyphNameEntry kGlyphList[];
extern const std::size_t kGlyphListSize;
extern const std::uint16_t kGlyphListSlots[];
extern const std::size_t kGlyphListSlotCount;
extern const GlyphNameEntry kDingbatNames[];
extern const std::size_t kDingbatNamesSize;
extern const std::uint16_t kDingbatNamesSlots[];
extern const std::size_t kDingbatNamesSlotCount;
// Standard, WinAnsi, MacRoman, MacExpert, Symbol, ZapfDingbats; no name for .notdef.
extern const NameRef kEncodings[6][256];
// The standard Macintosh glyph names, in the order 'post' tables number them.
extern const NameRef kMacGlyphOrder[258];
extern const std::uint32_t kCidUnicodes[];
extern const CidCollection kCidCollections[4];
} // namespace data

enum class BaseEncoding { Standard, WinAnsi, MacRoman, MacExpert, Symbol, ZapfDingbats };

// The glyph name of `code` (0..255) in `encoding`; empty where the code has no glyph.
std::string_view encodingGlyphName(BaseEncoding encoding, int code);

// True when `name` is a name of the Adobe Glyph List.
bool isGlyphListName(std::string_view name);
// The character of `name` in the Adobe Glyph List; 0 when it is not listed there.
char32_t glyphListUnicode(std::string_view name);

// The character a glyph name stands for: Adobe Glyph List names, ZapfDingbats names (a1...),
// uniXXXX and uXXXX[XX] names; a suffix after a period is ignored ("a.sc"). 0 when unknown.
char32_t unicodeForGlyphName(std::string_view name);

// A glyph name for `unicode` that every reader maps back to it: "uniXXXX" or "uXXXXX".
std::string glyphNameForUnicode(char32_t unicode);

// The standard Macintosh glyph name numbered `index` (0..257) by 'post' tables; empty past them.
std::string_view macGlyphName(std::uint32_t index);

// The character of `cid` in the Adobe collection `ordering` ("Japan1"...); 0 when unknown.
char32_t cidToUnicode(std::string_view ordering, std::uint32_t cid);

} // namespace nuvra::fixer::fonts
