// The widths reader of embedded Type 1 and CFF programs, checked against FreeType (the independent
// reference) on the URW base-35 fonts of Debian and on programs made here: CID-keyed CFF with
// several font dictionaries, the CFF charset and encoding forms, Type 1 variants (lenIV, RD
// spellings, FontMatrix, hexadecimal and PFB forms) and damaged programs.
#include "fixer/fonts/programs/program_widths.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "fixer/fonts/programs/ttf_metrics.h"
#include "support/cid_cff.h"
#include "support/pdf_fixtures.h"

using namespace nuvra::fixer;
using nuvra::fixer::fonts::ProgramWidths;
using nuvra::fixer::fonts::readCffWidths;
using nuvra::fixer::fonts::readType1Widths;
using namespace std::string_literals;

namespace {

const std::string kType1Dir = "/usr/share/fonts/type1/urw-base35/";
const std::string kOpenTypeDir = "/usr/share/fonts/opentype/urw-base35/";

// A few URW fonts of different kinds: proportional and fixed-pitch text fonts with
// StandardEncoding, and the two symbol fonts with encodings of their own.
const char* const kUrwFonts[] = {"NimbusSans-Regular", "NimbusMonoPS-Regular", "C059-Italic",
                                 "StandardSymbolsPS", "D050000L"};

// ---------------------------------------------------------------------------------------------
// FreeType as the reference.

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// A face of a program held in memory, with the library that owns it (declared first, dies last).
struct Face {
    std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter> library;
    std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter> face;
    FT_Face operator->() const { return face.get(); }
};

// `bytes` must outlive the face. Null face when FreeType cannot read the program.
Face openFace(std::string_view bytes) {
    Face result;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return result;
    result.library.reset(library);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face) == 0)
        result.face.reset(face);
    return result;
}

std::string glyphName(FT_Face face, FT_UInt glyph) {
    char name[128] = {};
    if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0) return {};
    return name;
}

// FreeType's advance of `glyph` (a CID for CID-keyed CFF) in thousandths of text space.
double freetypeWidth(FT_Face face, FT_UInt glyph) {
    FT_Fixed advance = 0;
    EXPECT_EQ(FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance), 0) << glyph;
    return static_cast<double>(advance) * 1000.0 / face->units_per_EM;
}

// The glyph name each code selects through the program's own encoding (FreeType's Adobe
// charmap); "" for none and for .notdef.
std::array<std::string, 256> freetypeEncoding(FT_Face face) {
    std::array<std::string, 256> names;
    FT_CharMap adobe = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->platform_id == 7) adobe = face->charmaps[i];
    if (!adobe || FT_Set_Charmap(face, adobe) != 0) return names;
    for (FT_ULong code = 0; code < 256; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0) continue;
        names[code] = glyphName(face, glyph);
        if (names[code] == ".notdef") names[code].clear();
    }
    return names;
}

// Our encoding as a reader applies it: a name the program has no glyph for selects none.
std::array<std::string, 256> selectedNames(const ProgramWidths& widths) {
    std::array<std::string, 256> names = widths.builtinEncoding;
    for (std::string& name : names)
        if (!widths.byName.contains(name)) name.clear();
    return names;
}

// Every glyph of a name-keyed program: the same names and widths as FreeType reads, and the same
// glyph for each code of the built-in encoding.
void expectNameKeyedMatch(std::string_view program, const std::optional<ProgramWidths>& widths) {
    ASSERT_TRUE(widths.has_value());
    const Face face = openFace(program);
    ASSERT_TRUE(face.face) << "FreeType cannot read the program";
    EXPECT_FALSE(widths->cidKeyed);
    EXPECT_TRUE(widths->byCid.empty());
    EXPECT_EQ(widths->byName.size(), static_cast<std::size_t>(face->num_glyphs));
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
        const auto gid = static_cast<FT_UInt>(glyph);
        const std::string name = glyphName(face.face.get(), gid);
        const auto found = widths->byName.find(name);
        ASSERT_NE(found, widths->byName.end()) << "glyph " << glyph << " /" << name;
        EXPECT_DOUBLE_EQ(found->second, freetypeWidth(face.face.get(), gid)) << "/" << name;
    }
    const auto expected = freetypeEncoding(face.face.get());
    const auto actual = selectedNames(*widths);
    for (std::size_t code = 0; code < 256; ++code)
        EXPECT_EQ(actual[code], expected[code]) << "code " << code;
}

std::string cffTable(const std::string& otfPath) {
    const std::string otf = nuvra::testing::readFile(otfPath);
    return std::string(sfntTable(otf, "CFF "));
}

// ---------------------------------------------------------------------------------------------
// Type 1 programs made here.

std::string type1Int32(std::int32_t v);

std::string type1Number(int v) {
    std::string out;
    if (v >= -107 && v <= 107) {
        out += static_cast<char>(v + 139);
    } else if (v >= 108 && v <= 1131) {
        out += static_cast<char>((v - 108) / 256 + 247);
        out += static_cast<char>((v - 108) % 256);
    } else if (v >= -1131 && v <= -108) {
        out += static_cast<char>((-v - 108) / 256 + 251);
        out += static_cast<char>((-v - 108) % 256);
    } else {
        out = type1Int32(v);
    }
    return out;
}

// A number in the five-byte form, which any integer may take.
std::string type1Int32(std::int32_t v) {
    std::string out(1, static_cast<char>(255));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(static_cast<std::uint32_t>(v) >> shift & 0xFF);
    return out;
}

std::string numbers(std::initializer_list<int> values, std::string (*encode)(int)) {
    std::string out;
    for (int v : values)
        out += encode(v);
    return out;
}

// Type 1 encryption (eexec with key 55665, charstrings with 4330) after `prefix` leading bytes.
std::string encrypt(std::string_view plain, std::uint32_t key, std::size_t prefix) {
    std::string out;
    const std::string data = std::string(prefix, '\x5A') + std::string(plain);
    for (char p : data) {
        const std::uint32_t cipher = (static_cast<unsigned char>(p) ^ (key >> 8)) & 0xFF;
        out += static_cast<char>(cipher);
        key = ((cipher + key) * 52845u + 22719u) & 0xFFFFu;
    }
    return out;
}

struct Type1Variant {
    const char* name;
    int lenIV; // 4 is the default: not written when `writeLenIV` is false
    bool writeLenIV;
    const char* rd; // how the charstring data is introduced
    const char* nd;
    const char* matrix; // /FontMatrix
};

// Subroutine bytes that a parser reading binary data as text would take for a CharStrings entry
// and for the end of the program.
const std::string kTextLikeSubr = " /CharStrings 1 dict dup begin /zz 5 RD 12345 ND end closefile ";

// A small Type 1 program: a custom encoding, hsbw and sbw widths, a width made with div, a 4-byte
// number, and a subroutine whose bytes look like CharStrings entries.
std::string handMadeType1(const Type1Variant& v) {
    auto charstring = [&](const std::string& plain) {
        return v.lenIV < 0 ? plain : encrypt(plain, 4330, static_cast<std::size_t>(v.lenIV));
    };
    const std::string hsbw = "\x0D", sbw = "\x0C\x07", div = "\x0C\x0C", endchar = "\x0E";
    const std::pair<std::string, std::string> glyphs[] = {
        {".notdef", numbers({0, 250}, type1Number) + hsbw + endchar},
        {"a", numbers({-50, 0, 600, 0}, type1Number) + sbw + endchar},
        {"b", numbers({10, 1500, 3}, type1Number) + div + hsbw + endchar},
        {"c", type1Number(0) + type1Int32(1200) + hsbw + endchar},
        {"d", numbers({-20, 333}, type1Number) + hsbw + endchar},
    };
    std::string priv = "dup /Private 9 dict dup begin\n"
                       "/RD{string currentfile exch readstring pop}executeonly def\n"
                       "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                       "/-|{string currentfile exch readstring pop}executeonly def\n"
                       "/|-{noaccess def}executeonly def\n/|{noaccess put}executeonly def\n"
                       "/BlueValues [] def\n/MinFeature {16 16} def\n/password 5839 def\n";
    if (v.writeLenIV) priv += "/lenIV " + std::to_string(v.lenIV) + " def\n";
    priv += "/Subrs 1 array\ndup 0 " + std::to_string(kTextLikeSubr.size()) + " " + v.rd + " " +
            kTextLikeSubr + " NP\nND\n";
    priv += "2 index /CharStrings 5 dict dup begin\n";
    for (const auto& [name, plain] : glyphs) {
        const std::string bytes = charstring(plain);
        priv += "/" + name + " " + std::to_string(bytes.size()) + " " + v.rd + " " + bytes + " " +
                v.nd + "\n";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
            "mark currentfile closefile\n";
    std::string font =
        "%!PS-AdobeFont-1.0: Handmade 001.000\n12 dict begin\n"
        "/FontInfo 2 dict dup begin /FullName (Handmade) readonly def end readonly def\n"
        "/FontName /Handmade def\n/PaintType 0 def\n/FontType 1 def\n"
        "/FontMatrix " +
        std::string(v.matrix) +
        " readonly def\n"
        "/FontBBox {0 0 500 500} readonly def\n"
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /a put\ndup 66 /b put\ndup 67 /c put\ndup 68 /d put\n"
        "dup 69 /.notdef put\ndup 70 /missing put\nreadonly def\ncurrentdict end\ncurrentfile "
        "eexec\n";
    // encrypt() puts four fixed leading bytes; the first cipher byte must not be a hex digit, or
    // the section would be taken for hexadecimal.
    const std::string cipher = encrypt(priv, 55665, 4);
    EXPECT_FALSE(std::isxdigit(static_cast<unsigned char>(cipher[0])));
    font += cipher;
    font += "\n";
    for (int line = 0; line < 8; ++line)
        font += std::string(64, '0') + "\n";
    return font + "cleartomark\n";
}

// The parts of a Type 1 program as a PFA file has them: clear text (through the white space
// after eexec), encrypted section, trailer (zeros and cleartomark).
struct Type1Parts {
    std::string clear, encrypted, trailer;
};

Type1Parts splitType1(const std::string& font) {
    std::size_t begin = font.find("eexec") + 5;
    while (font[begin] == '\r' || font[begin] == '\n' || font[begin] == ' ')
        ++begin;
    std::size_t end = font.rfind("cleartomark");
    while (end > begin && (font[end - 1] == '0' || font[end - 1] == '\n' || font[end - 1] == '\r'))
        --end;
    return {font.substr(0, begin), font.substr(begin, end - begin), font.substr(end)};
}

// The inverse of encrypt(), leading bytes kept.
std::string decrypt(std::string_view cipher, std::uint32_t key) {
    std::string plain;
    for (char c : cipher) {
        const auto byte = static_cast<unsigned char>(c);
        plain += static_cast<char>(byte ^ (key >> 8));
        key = ((byte + key) * 52845u + 22719u) & 0xFFFFu;
    }
    return plain;
}

// Where `text` begins in the decrypted section (the same index as in the encrypted one).
std::size_t plainOffset(const Type1Parts& parts, std::string_view text) {
    const std::size_t at = decrypt(parts.encrypted, 55665).find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
}

// `program` with `from` replaced by `to` in its decrypted section, encrypted again.
std::string rewritePrivate(const std::string& program, std::string_view from, std::string_view to) {
    const Type1Parts parts = splitType1(program);
    std::string plain = decrypt(parts.encrypted, 55665);
    const std::size_t at = plain.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) plain.replace(at, from.size(), to);
    return parts.clear + encrypt(std::string_view(plain).substr(4), 55665, 4) + "\n" +
           parts.trailer;
}

std::string asHex(const Type1Parts& parts) {
    static const char digits[] = "0123456789abcdef";
    std::string out = parts.clear;
    for (std::size_t i = 0; i < parts.encrypted.size(); ++i) {
        const auto c = static_cast<unsigned char>(parts.encrypted[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
        if (i % 32 == 31) out += "\n";
    }
    return out + "\n" + parts.trailer;
}

std::string asPfb(const Type1Parts& parts) {
    auto segment = [](int type, const std::string& data) {
        std::string out = {'\x80', static_cast<char>(type)};
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>(data.size() >> shift & 0xFF);
        return out + data;
    };
    return segment(1, parts.clear) + segment(2, parts.encrypted) + segment(1, parts.trailer) +
           "\x80\x03";
}

// ---------------------------------------------------------------------------------------------
// CFF programs made here. DICT integers are always written in five bytes, so that a DICT's size
// does not depend on the offsets it holds.

using namespace nuvra::testing::cff;

// A real operand written in nibbles from its decimal text ("0.0005", "-1.5E-3").
std::string dictReal(std::string_view text) {
    std::vector<int> nibbles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            nibbles.push_back(c - '0');
        else if (c == '.')
            nibbles.push_back(0xA);
        else if (c == '-')
            nibbles.push_back(0xE);
        else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-')
            nibbles.push_back(0xC), ++i;
        else if (c == 'E')
            nibbles.push_back(0xB);
    }
    nibbles.push_back(0xF);
    if (nibbles.size() % 2) nibbles.push_back(0xF);
    std::string out = "\x1E";
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
        out += static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]);
    return out;
}

std::string matrixOperands(std::string_view scale) {
    return dictReal(scale) + dictReal("0") + dictReal("0") + dictReal(scale) + dictReal("0") +
           dictReal("0") + "\x0C\x07";
}

std::string t2(std::initializer_list<int> values) {
    return numbers(values, type2Number);
}

// Type 2 operators.
const std::string kHstem = "\x01", kCallsubr = "\x0A", kReturn = "\x0B", kEndchar = "\x0E",
                  kRmoveto = "\x15", kHmoveto = "\x16", kCallgsubr = "\x1D", kHintmask = "\x13";

struct CffPrivate {
    int defaultWidth = 0;
    int nominalWidth = 0;
    std::vector<std::string> subrs;
    std::string fontMatrix; // operands and operator, for an FDArray font dictionary
};

struct CffLayout {
    std::vector<std::string> charstrings;
    std::string charset;    // the bytes of a custom charset, or "" for `charsetOffset`
    int charsetOffset = 0;  // 0..2: predefined
    std::string encoding;   // the bytes of a custom encoding, or "" for `encodingOffset`
    int encodingOffset = 0; // 0, 1: predefined
    std::vector<std::string> strings;
    std::vector<std::string> globalSubrs;
    std::vector<CffPrivate> privates; // one; or one per font dictionary when `fdSelect` is set
    std::string fdSelect;
    std::string topEntries; // further Top DICT entries (operands and operator): FontMatrix...
};

struct BuiltCff {
    std::string bytes;
    std::size_t charStringsAt = 0; // the CharStrings INDEX
    std::size_t privateAt = 0;     // the first Private DICT
    std::size_t topDictAt = 0;     // the Top DICT's data
    std::size_t stringsAt = 0;     // the String INDEX
    std::size_t charsetAt = 0;     // the custom charset (0..2: predefined)
};

BuiltCff buildCff(const CffLayout& layout) {
    const bool cid = !layout.fdSelect.empty();
    const std::string header = std::string("\x01\x00\x04\x04", 4) + cffIndex({"Handmade"});
    const std::string tail = cffIndex(layout.strings) + cffIndex(layout.globalSubrs);
    auto privateDict = [](const CffPrivate& p) {
        std::string d = dictInt(p.defaultWidth) + "\x14" + dictInt(p.nominalWidth) + "\x15";
        if (!p.subrs.empty())
            d += dictInt(18) + "\x13"; // the subroutines follow the DICT (18 bytes)
        return d;
    };
    auto topDict = [&](std::size_t charset, std::size_t encoding, std::size_t charStrings,
                       std::size_t privateSize, std::size_t privateAt, std::size_t fdArray,
                       std::size_t fdSelect) {
        std::string d;
        if (cid) d += dictInt(391) + dictInt(392) + dictInt(0) + "\x0C\x1E"; // ROS: two strings, 0
        d += layout.topEntries;
        d += dictInt(static_cast<std::int32_t>(charset)) + "\x0F";
        if (!cid) d += dictInt(static_cast<std::int32_t>(encoding)) + "\x10";
        d += dictInt(static_cast<std::int32_t>(charStrings)) + "\x11";
        if (cid) {
            d += dictInt(static_cast<std::int32_t>(fdArray)) + "\x0C\x24";
            d += dictInt(static_cast<std::int32_t>(fdSelect)) + "\x0C\x25";
        } else {
            d += dictInt(static_cast<std::int32_t>(privateSize)) +
                 dictInt(static_cast<std::int32_t>(privateAt)) + "\x12";
        }
        return d;
    };
    const std::size_t topSize = topDict(0, 0, 0, 0, 0, 0, 0).size();
    const std::size_t bodyAt =
        header.size() + cffIndex({std::string(topSize, ' ')}).size() + tail.size();
    std::string body;
    auto place = [&](const std::string& bytes) {
        const std::size_t at = bodyAt + body.size();
        body += bytes;
        return at;
    };
    const std::size_t charset =
        layout.charset.empty() ? static_cast<std::size_t>(layout.charsetOffset) : place(layout.charset);
    const std::size_t encoding = layout.encoding.empty()
                                     ? static_cast<std::size_t>(layout.encodingOffset)
                                     : place(layout.encoding);
    const std::size_t fdSelect = cid ? place(layout.fdSelect) : 0;
    const std::size_t charStrings = place(cffIndex(layout.charstrings));
    std::vector<std::pair<std::size_t, std::size_t>> privates; // size, offset
    for (const CffPrivate& p : layout.privates) {
        const std::string dict = privateDict(p);
        privates.emplace_back(dict.size(), place(dict));
        if (!p.subrs.empty()) place(cffIndex(p.subrs));
    }
    std::size_t fdArray = 0;
    if (cid) {
        std::vector<std::string> fontDicts;
        for (std::size_t i = 0; i < layout.privates.size(); ++i)
            fontDicts.push_back(layout.privates[i].fontMatrix +
                                dictInt(static_cast<std::int32_t>(privates[i].first)) +
                                dictInt(static_cast<std::int32_t>(privates[i].second)) + "\x12");
        fdArray = place(cffIndex(fontDicts));
    }
    const std::string top = topDict(charset, encoding, charStrings, privates.at(0).first,
                                    privates.at(0).second, fdArray, fdSelect);
    BuiltCff built;
    built.bytes = header + cffIndex({top}) + tail + body;
    built.charStringsAt = charStrings;
    built.privateAt = privates.at(0).second;
    built.topDictAt = header.size() + 3 + 8; // after the count, offset size and two offsets
    built.stringsAt = built.topDictAt + top.size();
    built.charsetAt = charset;
    return built;
}

// Charset and encoding bytes.
std::string charsetFormat0(std::initializer_list<std::uint32_t> sids) {
    std::string out = "\x00"s;
    for (std::uint32_t sid : sids)
        out += u16(sid);
    return out;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A name-keyed program with one glyph of each kind of width: .notdef (defaultWidthX), "A" (an
// operand to endchar), "B" (a width followed by stems in a local subroutine), "C" (the width
// pushed before a global subroutine that ends with hmoveto), "D" (hintmask with an odd count).
CffLayout nameKeyedLayout() {
    CffLayout layout;
    layout.charstrings = {
        kEndchar,
        t2({150}) + kEndchar,
        t2({-40, -107}) + kCallsubr + t2({0, 0}) + kRmoveto + kEndchar,
        t2({230, -107}) + kCallgsubr + kEndchar,
        t2({75, 10, 20}) + kHintmask + "\xC0" + kEndchar,
    };
    layout.charset = charsetFormat0({34, 35, 36, 37}); // A B C D
    layout.globalSubrs = {t2({5}) + kHmoveto + kReturn};
    layout.privates = {CffPrivate{500, 400, {t2({10, 20}) + kHstem + kReturn}, ""}};
    return layout;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(ProgramWidthsType1, UrwFontsMatchFreeType) {
    for (const char* font : kUrwFonts) {
        SCOPED_TRACE(font);
        const std::string program = nuvra::testing::readFile(kType1Dir + font + ".t1");
        expectNameKeyedMatch(program, readType1Widths(program));
    }
}

TEST(ProgramWidthsCff, UrwFontsMatchFreeType) {
    for (const char* font : kUrwFonts) {
        SCOPED_TRACE(font);
        const std::string cff = cffTable(kOpenTypeDir + font + ".otf");
        ASSERT_FALSE(cff.empty());
        expectNameKeyedMatch(cff, readCffWidths(cff));
    }
}

// The same program in the forms PDF files embed: binary section, hexadecimal section (in lines),
// PFB segments.
TEST(ProgramWidthsType1, HexadecimalAndPfbForms) {
    for (const char* font : {"NimbusSans-Regular", "StandardSymbolsPS"}) {
        SCOPED_TRACE(font);
        const Type1Parts parts = splitType1(nuvra::testing::readFile(kType1Dir + font + ".t1"));
        ASSERT_FALSE(parts.encrypted.empty());
        for (const std::string& program : {asHex(parts), asPfb(parts)})
            expectNameKeyedMatch(program, readType1Widths(program));
    }
}

TEST(ProgramWidthsType1, HandMadeVariantsMatchFreeType) {
    const Type1Variant variants[] = {
        {"default lenIV, RD/ND", 4, false, "RD", "ND", "[0.001 0 0 0.001 0 0]"},
        {"lenIV -1 (plain charstrings), -|/|-", -1, true, "-|", "|-", "[0.002 0 0 0.002 0 0]"},
        {"lenIV 0, braces around the matrix", 0, true, "RD", "ND", "{0.0005 0 0 0.0005 0 0}"},
        {"lenIV 2", 2, true, "-|", "|-", "[0.001 0 0 0.001 0 0]"},
    };
    for (const Type1Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string program = handMadeType1(v);
        const auto widths = readType1Widths(program);
        expectNameKeyedMatch(program, widths);
        ASSERT_TRUE(widths);
        EXPECT_EQ(widths->builtinEncoding[70], "missing"); // named, though the program lacks it
        EXPECT_EQ(widths->builtinEncoding[69], "");
    }
}

// Widths that are not whole numbers (FreeType rounds them) are kept as they are.
TEST(ProgramWidthsType1, FractionalWidth) {
    Type1Variant v{"", -1, true, "RD", "ND", "[0.001 0 0 0.001 0 0]"};
    std::string program = handMadeType1(v);
    const auto whole = readType1Widths(program);
    ASSERT_TRUE(whole);
    EXPECT_DOUBLE_EQ(whole->byName.at("b"), 500);
    // The same with "1501 3 div" (the charstrings are not encrypted: the numbers stand as written).
    const std::string b = numbers({10, 1500, 3}, type1Number),
                      b1 = numbers({10, 1501, 3}, type1Number);
    program = rewritePrivate(program, b, b1);
    const auto fractional = readType1Widths(program);
    ASSERT_TRUE(fractional);
    EXPECT_NEAR(fractional->byName.at("b"), 1501.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(fractional->byName.at("a"), whole->byName.at("a"));
}

TEST(ProgramWidthsCff, NameKeyedFormsMatchFreeType) {
    struct Case {
        const char* name;
        std::function<void(CffLayout&)> change;
    };
    const Case cases[] = {
        {"charset format 0, Standard encoding", [](CffLayout&) {}},
        {"custom string, encoding format 0 with a supplement",
         [](CffLayout& s) {
             s.strings = {"Handmade", "Registry", "custom.glyph"};
             s.charset = charsetFormat0({34, 35, 391 + 2, 37});
             // codes 65 66 67 68 -> glyphs 1..4; supplement: code 97 -> SID 34 (A)
             s.encoding = bytes({0x80, 4, 65, 66, 67, 68, 1, 97, 0, 34});
         }},
        {"charset format 1, encoding format 1 with supplements",
         [](CffLayout& s) {
             s.charset = bytes({1, 0, 66, 3}); // SIDs 66.. (a b c d)
             s.encoding = bytes({0x81, 2, 97, 1, 200, 1, 2, 32, 0, 66, 255, 0, 69});
         }},
        {"charset format 2, Expert encoding",
         [](CffLayout& s) {
             s.charset = bytes({2, 0, 229, 0, 1, 0, 231, 0,
                                1}); // exclamsmall Hungarumlautsmall dollaroldstyle dollarsuperior
             s.encodingOffset = 1;
         }},
        {"predefined ISOAdobe charset", [](CffLayout& s) { s.charset.clear(); }},
        {"predefined Expert charset and encoding",
         [](CffLayout& s) {
             s.charset.clear();
             s.charsetOffset = 1;
             s.encodingOffset = 1;
         }},
        {"predefined ExpertSubset charset",
         [](CffLayout& s) {
             s.charset.clear();
             s.charsetOffset = 2;
             s.encodingOffset = 1;
         }},
        {"FontMatrix of 2048 units",
         [](CffLayout& s) { s.topEntries = matrixOperands("0.00048828125"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffLayout layout = nameKeyedLayout();
        c.change(layout);
        const std::string cff = buildCff(layout).bytes;
        const auto widths = readCffWidths(cff);
        expectNameKeyedMatch(cff, widths);
    }
}

// The widths of the name-keyed program by kind, as its charstrings give them.
TEST(ProgramWidthsCff, WidthOperandRules) {
    const auto widths = readCffWidths(buildCff(nameKeyedLayout()).bytes);
    ASSERT_TRUE(widths);
    EXPECT_DOUBLE_EQ(widths->byName.at(".notdef"), 500); // defaultWidthX
    EXPECT_DOUBLE_EQ(widths->byName.at("A"), 550);       // nominalWidthX + 150
    EXPECT_DOUBLE_EQ(widths->byName.at("B"), 360);       // width, then hstem in a subroutine
    EXPECT_DOUBLE_EQ(widths->byName.at("C"), 630);       // hmoveto with two operands
    EXPECT_DOUBLE_EQ(widths->byName.at("D"), 475);       // hintmask after three operands
    EXPECT_EQ(widths->builtinEncoding[65], "A");
    EXPECT_EQ(widths->builtinEncoding[69],
              ""); // E: StandardEncoding names it, the program lacks it

    // CharstringType 1: Type 1 charstrings, not encrypted, their width from hsbw or sbw.
    CffLayout type1 = nameKeyedLayout();
    type1.topEntries = dictInt(1) + "\x0C\x06";
    type1.charstrings = {numbers({0, 250}, type1Number) + "\x0D\x0E",
                         numbers({0, 0, 700, 0}, type1Number) + "\x0C\x07\x0E",
                         numbers({0, 900}, type1Number) + "\x0E"};
    type1.charset = charsetFormat0({34, 35, 36});
    const auto type1Widths = readCffWidths(buildCff(type1).bytes);
    ASSERT_TRUE(type1Widths);
    EXPECT_EQ(type1Widths->byName,
              (std::unordered_map<std::string, double>{{".notdef", 250}, {"A", 700}}));
}

namespace {

// A CID-keyed program: six glyphs, two font dictionaries chosen by FDSelect format 3, a
// charset of format 2 with two ranges, widths through local and global subroutines.
CffLayout cidKeyedLayout(const std::string& topMatrix, const std::string& fd1Matrix) {
    CffLayout layout;
    layout.topEntries = topMatrix;
    layout.strings = {"Adobe", "Identity"};
    layout.charstrings = {
        kEndchar,                                                       // gid 0, fd 0
        t2({200}) + kEndchar,                                           // gid 1, fd 0
        t2({250, -107}) + kCallsubr + t2({0, 0}) + kRmoveto + kEndchar, // gid 2, fd 0
        t2({-107}) + kCallgsubr + kEndchar,                             // gid 3, fd 1
        kEndchar,                                                       // gid 4, fd 1
        t2({-107}) + kCallsubr + kEndchar,                              // gid 5, fd 1
    };
    layout.charset = bytes({2, 0, 100, 0, 2, 1, 244, 0, 1}); // CIDs 100..102, 500..501
    layout.globalSubrs = {t2({120, 5}) + kHmoveto + kReturn};
    layout.privates = {
        CffPrivate{500, 300, {t2({10, 20}) + kHstem + kReturn}, ""},
        CffPrivate{1000,
                   0,
                   {t2({-106}) + kCallsubr + kReturn, t2({333, 0, 0}) + kRmoveto + kReturn},
                   fd1Matrix},
    };
    layout.fdSelect = bytes({3, 0, 2, 0, 0, 0, 0, 3, 1, 0, 6});
    return layout;
}

} // namespace

TEST(ProgramWidthsCff, CidKeyedMatchesFreeType) {
    const std::string cff = buildCff(cidKeyedLayout("", "")).bytes;
    const auto widths = readCffWidths(cff);
    ASSERT_TRUE(widths);
    EXPECT_TRUE(widths->cidKeyed);
    EXPECT_TRUE(widths->byName.empty());
    for (const std::string& name : widths->builtinEncoding)
        EXPECT_EQ(name, "");
    const Face face = openFace(cff);
    ASSERT_TRUE(face.face);
    ASSERT_TRUE(face->face_flags & FT_FACE_FLAG_CID_KEYED);
    const std::uint32_t cids[] = {0, 100, 101, 102, 500, 501};
    ASSERT_EQ(widths->byCid.size(), std::size(cids));
    for (std::uint32_t cid : cids) {
        ASSERT_TRUE(widths->byCid.contains(cid)) << cid;
        EXPECT_DOUBLE_EQ(widths->byCid.at(cid), freetypeWidth(face.face.get(), cid))
            << "CID " << cid;
    }
    EXPECT_DOUBLE_EQ(widths->byCid.at(101), 550); // the width operand before a subroutine's hstem
    EXPECT_DOUBLE_EQ(widths->byCid.at(102), 120); // through a global subroutine, nominalWidthX 0
    EXPECT_DOUBLE_EQ(widths->byCid.at(500), 1000);
}

// A font dictionary's FontMatrix stands alone, or maps into the top DICT's when that states one.
TEST(ProgramWidthsCff, CidFontMatrices) {
    const auto plain = readCffWidths(buildCff(cidKeyedLayout("", "")).bytes);
    ASSERT_TRUE(plain);
    struct Case {
        const char* name;
        std::string top, fd1;
        double fd0Factor, fd1Factor;
    };
    const Case cases[] = {
        {"font dictionary only", "", matrixOperands("0.0005"), 1, 0.5},
        {"top only", matrixOperands("0.002"), "", 2, 2},
        {"both: concatenated", matrixOperands("0.002"), matrixOperands("0.25"), 2, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scaled = readCffWidths(buildCff(cidKeyedLayout(c.top, c.fd1)).bytes);
        ASSERT_TRUE(scaled);
        for (std::uint32_t cid : {0u, 100u, 101u})
            EXPECT_DOUBLE_EQ(scaled->byCid.at(cid), plain->byCid.at(cid) * c.fd0Factor) << cid;
        for (std::uint32_t cid : {102u, 500u, 501u})
            EXPECT_DOUBLE_EQ(scaled->byCid.at(cid), plain->byCid.at(cid) * c.fd1Factor) << cid;
    }
}

TEST(ProgramWidthsDamaged, EmptyAndNotAProgram) {
    for (const std::string& input :
         {""s, "\x01"s, "%!PS-AdobeFont-1.0 no encrypted part"s, std::string(64, '\0'),
          "\x80\x01\xFF\xFF\xFF\x7F"s, "\x02\x00\x05\x04"s}) {
        EXPECT_FALSE(readType1Widths(input));
        EXPECT_FALSE(readCffWidths(input));
    }
}

// Damaged CFF programs: nothing for what makes the program unreadable, the other glyphs where
// only some charstrings are affected.
TEST(ProgramWidthsDamaged, CffTable) {
    struct Case {
        const char* name;
        std::function<void(CffLayout&)> changeLayout;
        std::function<void(BuiltCff&)> changeBytes;
        std::vector<std::string> expected; // glyphs read; empty: no result
    };
    const std::vector<std::string> all = {".notdef", "A", "B", "C", "D"};
    auto patchU32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        s.replace(at, 4, u32(v));
    };
    const Case cases[] = {
        {"self-calling subroutine",
         [](CffLayout& s) { s.privates[0].subrs = {t2({-107}) + kCallsubr}; },
         {},
         {".notdef", "A", "C", "D"}},
        {"subroutines calling each other many times over",
         [](CffLayout& s) {
             s.privates[0].subrs.clear();
             for (int i = 0; i < 9; ++i) {
                 std::string body;
                 for (int k = 0; k < 40; ++k)
                     body += t2({-106 + i}) + kCallsubr;
                 s.privates[0].subrs.push_back(body + kReturn);
             }
             s.privates[0].subrs.push_back(kReturn);
         },
         {},
         {".notdef", "A", "C", "D"}},
        {"subroutine number past the INDEX",
         [](CffLayout& s) {
             s.charstrings[2] = t2({-40, 50}) + kCallsubr + kEndchar;
         },
         {},
         {".notdef", "A", "C", "D"}},
        {"more operands than the stack holds",
         [](CffLayout& s) {
             s.charstrings[1].clear();
             for (int i = 0; i < 49; ++i)
                 s.charstrings[1] += t2({1});
             s.charstrings[1] += kEndchar;
         },
         {},
         {".notdef", "B", "C", "D"}},
        {"drawing before any move",
         [](CffLayout& s) {
             s.charstrings[4] = t2({1, 2}) + "\x05" + kEndchar;
         },
         {},
         {".notdef", "A", "B", "C"}},
        {"charstring cut short",
         [](CffLayout& s) { s.charstrings[1] = "\x1C\x01"; },
         {},
         {".notdef", "B", "C", "D"}},
        {"charset past the end",
         {},
         [&](BuiltCff& b) {
             const std::size_t at =
                 b.bytes.find(u32(static_cast<std::uint32_t>(b.charsetAt)) + "\x0F");
             ASSERT_NE(at, std::string::npos);
             patchU32(b.bytes, at, 0x7FFFFFFF);
         },
         {}},
        {"custom encoding past the end",
         [](CffLayout& s) {
             s.encoding = bytes({0, 4, 65, 66, 67, 68});
         },
         [&](BuiltCff& b) {
             const std::size_t at =
                 b.bytes.find(u32(static_cast<std::uint32_t>(b.charsetAt + 9)) + "\x10");
             ASSERT_NE(at, std::string::npos);
             patchU32(b.bytes, at, 0x7FFFFFFF);
         },
         all},
        {"CharStrings offset past the end",
         {},
         [&](BuiltCff& b) {
             const std::size_t at =
                 b.bytes.find(u32(static_cast<std::uint32_t>(b.charStringsAt)) + "\x11");
             ASSERT_NE(at, std::string::npos);
             patchU32(b.bytes, at, 0x7FFFFFF0);
         },
         {}},
        {"CharStrings count larger than the data",
         {},
         [](BuiltCff& b) { b.bytes.replace(b.charStringsAt, 2, u16(0xFFFF)); },
         {}},
        {"CharStrings offset size 5",
         {},
         [](BuiltCff& b) { b.bytes[b.charStringsAt + 2] = 5; },
         {}},
        {"a charstring's end before its start",
         {},
         [&](BuiltCff& b) { patchU32(b.bytes, b.charStringsAt + 3 + 4 * 2, 0xFFFFFF00); },
         {".notdef", "C", "D"}},
        {"last charstring offset past the end",
         {},
         [&](BuiltCff& b) { patchU32(b.bytes, b.charStringsAt + 3 + 4 * 5, 0x00FFFFFF); },
         {}},
        {"Private DICT past the end",
         {},
         [&](BuiltCff& b) {
             const std::size_t at =
                 b.bytes.find(u32(static_cast<std::uint32_t>(b.privateAt)) + "\x12");
             ASSERT_NE(at, std::string::npos);
             patchU32(b.bytes, at, 0xFFFFFFF0);
         },
         {}},
        {"local Subrs offset past the end",
         {},
         [&](BuiltCff& b) { patchU32(b.bytes, b.privateAt + 13, 0x7FFFFFFF); },
         {".notdef", "A", "C", "D"}},
        {"Top DICT with a reserved byte",
         {},
         [](BuiltCff& b) { b.bytes[b.topDictAt] = '\xFF'; },
         {}},
        {"String INDEX count larger than the data",
         {},
         [](BuiltCff& b) { b.bytes.replace(b.stringsAt, 2, u16(0x7FFF)); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffLayout layout = nameKeyedLayout();
        if (c.changeLayout) c.changeLayout(layout);
        BuiltCff built = buildCff(layout);
        if (c.changeBytes) c.changeBytes(built);
        const auto widths = readCffWidths(built.bytes);
        if (c.expected.empty()) {
            EXPECT_FALSE(widths);
            continue;
        }
        ASSERT_TRUE(widths);
        std::vector<std::string> names;
        for (const auto& [name, width] : widths->byName)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
    }
}

// A predefined charset names at most its own number of glyphs; the glyphs past it have no name.
TEST(ProgramWidthsDamaged, PredefinedCharsetShorterThanTheGlyphs) {
    for (const auto& [offset, size] : {std::pair{0, 229}, {1, 166}, {2, 87}}) {
        CffLayout layout = nameKeyedLayout();
        layout.charset.clear();
        layout.charsetOffset = offset;
        layout.charstrings.resize(240, t2({100}) + kEndchar);
        const auto widths = readCffWidths(buildCff(layout).bytes);
        ASSERT_TRUE(widths) << offset;
        EXPECT_EQ(widths->byName.size(), static_cast<std::size_t>(size)) << offset;
    }
}

TEST(ProgramWidthsDamaged, Type1Table) {
    const Type1Variant plain{"", -1, true, "RD", "ND", "[0.001 0 0 0.001 0 0]"};
    struct Case {
        const char* name;
        std::function<std::string()> make;
        std::vector<std::string> expected; // glyphs read; empty: no result
    };
    const Case cases[] = {
        {"eexec and nothing after it",
         [] { return "%!FontType1\n/FontType 1 def\ncurrentfile eexec\n"s; },
         {}},
        {"eexec and four bytes", [] { return "currentfile eexec\nabcd"s; }, {}},
        {"encrypted part without CharStrings",
         [] { return "currentfile eexec\n" + encrypt("/Private 1 dict begin end", 55665, 4); },
         {}},
        {"lenIV longer than every charstring",
         [&] {
             return rewritePrivate(
                 handMadeType1({"", 4, true, "RD", "ND", "[0.001 0 0 0.001 0 0]"}), "/lenIV 4",
                 "/lenIV 1000");
         },
         {}},
        {"hexadecimal section broken off by a stray character",
         [&] {
             const Type1Parts parts = splitType1(handMadeType1(plain));
             const std::size_t at = plainOffset(parts, "/b ");
             std::string hex = asHex(parts);
             hex[parts.clear.size() + 2 * at + at / 32] = 'x'; // asHex: 32 bytes a line
             return hex;
         },
         {".notdef", "a"}},
        {"CharStrings entry longer than the data",
         [&] {
             const Type1Parts parts = splitType1(handMadeType1(plain));
             return parts.clear + parts.encrypted.substr(0, plainOffset(parts, "/d ") + 8);
         },
         {".notdef", "a", "b", "c"}},
        {"matrix with too few numbers: the default",
         [&] {
             return handMadeType1({"", -1, true, "RD", "ND", "[0.5 0 0]"});
         },
         {".notdef", "a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widths = readType1Widths(c.make());
        if (c.expected.empty()) {
            EXPECT_FALSE(widths);
            continue;
        }
        ASSERT_TRUE(widths);
        std::vector<std::string> names;
        for (const auto& [name, width] : widths->byName)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
    }
}

namespace {

// A cut-off program gives nothing, or some of the glyphs with the widths the whole program gives.
std::size_t expectPrefixesConsistent(std::string_view program, std::size_t step,
                                     std::optional<ProgramWidths> (*read)(std::string_view)) {
    const auto whole = read(program);
    EXPECT_TRUE(whole);
    if (!whole) return 0;
    std::size_t partial = 0;
    for (std::size_t length = 0; length < program.size(); length += step) {
        const auto cut = read(program.substr(0, length));
        if (!cut) continue;
        ++partial;
        EXPECT_LE(cut->byName.size(), whole->byName.size()) << length;
        for (const auto& [name, width] : cut->byName) {
            const auto found = whole->byName.find(name);
            EXPECT_TRUE(found != whole->byName.end() && found->second == width)
                << length << " /" << name;
        }
        for (const auto& [cid, width] : cut->byCid) {
            const auto found = whole->byCid.find(cid);
            EXPECT_TRUE(found != whole->byCid.end() && found->second == width)
                << length << " CID " << cid;
        }
    }
    return partial;
}

} // namespace

TEST(ProgramWidthsDamaged, CutOffPrograms) {
    // Type 1: a cut inside the CharStrings keeps the entries before it.
    EXPECT_GT(
        expectPrefixesConsistent(handMadeType1({"", 4, false, "RD", "ND", "[0.001 0 0 0.001 0 0]"}),
                                 1, readType1Widths),
        0u);
    EXPECT_GT(
        expectPrefixesConsistent(nuvra::testing::readFile(kType1Dir + "NimbusSans-Regular.t1"), 997,
                                 readType1Widths),
        0u);
    // CFF: a cut inside the local subroutines (after the CharStrings and the Private DICT) keeps
    // the glyphs that call none.
    EXPECT_GT(expectPrefixesConsistent(buildCff(nameKeyedLayout()).bytes, 1, readCffWidths), 0u);
    EXPECT_GT(expectPrefixesConsistent(cffTable(kOpenTypeDir + "NimbusSans-Regular.otf"), 331,
                                       readCffWidths),
              0u);
    // The FDArray comes last in the CID-keyed program made here: every cut loses it.
    EXPECT_EQ(expectPrefixesConsistent(buildCff(cidKeyedLayout("", "")).bytes, 1, readCffWidths), 0u);
}
