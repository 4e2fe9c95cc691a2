// Glyph tables generated at build time (Symbol encoding from the URW AFM file, glyph list from
// fontTools), checked against Ghostscript's independent copies of the Symbol encoding and of the
// Adobe Glyph List (skipped where Ghostscript's resource files are not installed), and the
// reading of glyph names and encodings.
#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/glyph_tables.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixer/pdf/document.h"

using namespace nuvra::fixer;
using namespace nuvra::fixer::fonts;

namespace {

// Ghostscript's resource file `name` ("gs_agl.ps"), or an empty path.
std::filesystem::path ghostscriptResource(const std::string& name) {
    // With an error code, a missing folder gives an empty iteration instead of an exception. The
    // function then returns an empty path, which the tests take as the sign to skip.
    std::error_code ec;
    for (const auto& version : std::filesystem::directory_iterator("/usr/share/ghostscript", ec)) {
        auto path = version.path() / "Resource" / "Init" / name;
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(SymbolEncoding, NamesEveryCodeAsGhostscriptsSymbolEncodingDoes) {
    auto path = ghostscriptResource("gs_sym_e.ps");
    if (path.empty()) GTEST_SKIP() << "Ghostscript's gs_sym_e.ps is not installed";
    std::string text = readAll(path);
    // The encoding is written as "/SymbolEncoding" followed by glyph names, with runs of 32
    // .notdef taken from StandardEncoding, up to "256 packedarray".
    size_t begin = text.find("/SymbolEncoding");
    size_t end = text.find("packedarray", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> names;
    // 15 is the length of "/SymbolEncoding", so reading starts just after that name and the
    // encoding's own name is not taken for a glyph.
    std::istringstream tokens(text.substr(begin + 15, end - begin - 15));
    for (std::string token; tokens >> token;) {
        // A "%" standing alone starts a comment, and the rest of its line is thrown away. Tokens
        // that fit no branch, such as numbers and PostScript operators, are ignored.
        if (token == "%") std::getline(tokens, token);
        else if (token == "StandardEncoding") names.insert(names.end(), 32, ".notdef");
        else if (token.size() > 1 && token[0] == '/') names.push_back(token.substr(1));
    }
    // Only with exactly 256 names does an index in the list equal a character code. One name lost
    // or added in reading would shift all those after it.
    ASSERT_EQ(names.size(), 256u);
    for (int code = 32; code <= 255; ++code) {
        std::string_view ours = encodingGlyphName(BaseEncoding::Symbol, code);
        // A code without a glyph is an empty name here and ".notdef" in Ghostscript's list, so the
        // two are made equal before comparing.
        EXPECT_EQ(ours.empty() ? ".notdef" : std::string(ours), names[static_cast<size_t>(code)])
            << "code " << code;
    }
}

TEST(SymbolEncoding, CharactersAreThoseTheGlyphListGivesTheNames) {
    auto path = ghostscriptResource("gs_agl.ps");
    if (path.empty()) GTEST_SKIP() << "Ghostscript's gs_agl.ps is not installed";
    std::map<std::string, char32_t> glyphList; // first entry of each name, as viewers use it
    std::istringstream lines(readAll(path));
    // Entries look like "/A 16#0041", where 16# is PostScript's prefix for a hexadecimal number.
    // Only the first number after a name is read.
    const std::regex entry(R"(^/(\S+) 16#([0-9A-Fa-f]+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            glyphList.emplace(m[1].str(), static_cast<char32_t>(std::stoul(m[2].str(), nullptr, 16)));
    }
    // A lower bound, so that a change in the file's layout cannot leave the loops below with
    // little to compare and still pass.
    ASSERT_GT(glyphList.size(), 4000u);
    // Every glyph-list name of Ghostscript's copy reads as the same character here.
    size_t checked = 0;
    for (const auto& [name, unicode] : glyphList) {
        // Names our list does not have are passed over; the count after the loop makes sure that
        // they are few enough for the comparison to mean something.
        if (!isGlyphListName(name)) continue;
        ++checked;
        EXPECT_EQ(unicodeForGlyphName(name), unicode) << name;
    }
    EXPECT_GT(checked, 4000u);
    for (int code = 32; code <= 255; ++code) {
        std::string_view name = encodingGlyphName(BaseEncoding::Symbol, code);
        if (!name.empty()) {
            // 0 is the answer for a name that stands for no character, so each glyph named by the
            // Symbol encoding must have one.
            EXPECT_NE(unicodeForGlyphName(name), 0u) << name;
        }
    }
}

TEST(SymbolEncoding, RecognisesTheSymbolNamesOnly) {
    // A style may follow the name after a comma or a hyphen. Names that merely contain or begin
    // with "Symbol" are other fonts.
    for (const char* name : {"Symbol", "symbol", "Symbol,Bold", "Symbol-Italic", "Symbol,BoldItalic"})
        EXPECT_TRUE(isSymbolFontName(name)) << name;
    for (const char* name : {"SymbolMT2", "Segoe UI Symbol", "ZapfDingbats", "Wingdings", ""})
        EXPECT_FALSE(isSymbolFontName(name)) << name;
}

TEST(GlyphNames, ReadAsCharacters) {
    // Besides listed names, "uni" with four hexadecimal digits and "u" with a longer number are
    // read, and a suffix after a point is dropped ("a.sc" reads as "a"). The result is 0 for a
    // surrogate (uniD800), too few digits (uni12), lower-case digits (uni00e9) and names that say
    // nothing about a character.
    const struct {
        const char* name;
        char32_t unicode;
    } cases[] = {
        {"A", 0x41},          {"quoteright", 0x2019}, {"fi", 0xFB01},    {"germandbls", 0xDF},
        {"Euro", 0x20AC},     {"alpha", 0x3B1},       {"a1", 0x2701},    {"a11", 0x261B},
        {"a71", 0x25CF},      {"a120", 0x2460},       {"a161", 0x2192},  {"uni2713", 0x2713},
        {"u1F600", 0x1F600},  {"a.sc", 0x61},         {"uniD800", 0},    {"uni12", 0},
        {"g123", 0},          {"", 0},                {"uni00e9", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(unicodeForGlyphName(c.name), c.unicode) << c.name;
    // Four digits reach up to 0xFFFF; a character beyond that is written in the "u" form.
    EXPECT_EQ(glyphNameForUnicode(0x2713), "uni2713");
    EXPECT_EQ(glyphNameForUnicode(0x1F600), "u1F600");
}

TEST(Encodings, BaseAndBuiltInEncodingsWithDifferences) {
    EXPECT_EQ(encodingGlyphName(BaseEncoding::Standard, 0x27), "quoteright");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::Standard, 0xAE), "fi");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::Standard, 0xE1), "AE");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::WinAnsi, 0x27), "quotesingle");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::WinAnsi, 0x80), "Euro");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::MacRoman, 0x8E), "eacute");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::MacExpert, 0x57), "fi");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::ZapfDingbats, 0x21), "a1");
    EXPECT_EQ(encodingGlyphName(BaseEncoding::ZapfDingbats, 0x80), "a89");
    // A code the encoding leaves unused gives an empty name.
    EXPECT_EQ(encodingGlyphName(BaseEncoding::Standard, 0x80), "");

    EXPECT_EQ(builtinEncoding("Helvetica", "Type1"), BaseEncoding::Standard);
    EXPECT_EQ(builtinEncoding("Arial", "TrueType"), BaseEncoding::WinAnsi);
    EXPECT_EQ(builtinEncoding("Symbol,Bold", "Type1"), BaseEncoding::Symbol);
    EXPECT_EQ(builtinEncoding("ZapfDingbats", "Type1"), BaseEncoding::ZapfDingbats);

    Object font = Object::parse("<< /Encoding << /BaseEncoding /MacRomanEncoding "
                                "/Differences [ 65 /Alpha /Beta 200 /a1 ] >> >>");
    // A number in /Differences sets the code and each name after it takes the next one: 65 is
    // Alpha, 66 is Beta, then 200 is a1. The /BaseEncoding in the font wins over the Standard
    // names passed in, as code 0x8E shows: it is eacute in MacRoman.
    CodeNames names = resolveCodeNames(font, baseEncodingNames(BaseEncoding::Standard));
    EXPECT_EQ(names[65], "Alpha");
    EXPECT_EQ(names[66], "Beta");
    EXPECT_EQ(names[67], "C");
    EXPECT_EQ(names[200], "a1");
    EXPECT_EQ(names[0x8E], "eacute");
    // Without a base, the differences apply to the font's own encoding.
    Object overSymbol = Object::parse("<< /Encoding << /Differences [ 97 /a ] >> >>");
    names = resolveCodeNames(overSymbol, baseEncodingNames(BaseEncoding::Symbol));
    EXPECT_EQ(names[97], "a");
    EXPECT_EQ(names[98], "beta");
}

TEST(Encodings, Type1ProgramEncoding) {
    // Reading ends at "eexec", where the encrypted part of a Type 1 program begins, so the entry
    // for code 67 after it has no effect. Codes that the loop sets to .notdef come out as empty
    // names.
    CodeNames own = type1ProgramEncoding(
        "%!PS-AdobeFont-1.0: X\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /g1 put\ndup 66 /Gamma put\nreadonly def\ncurrentfile eexec\ndup 67 /junk put");
    EXPECT_EQ(own[65], "g1");
    EXPECT_EQ(own[66], "Gamma");
    EXPECT_EQ(own[67], "");
    // A program may also name StandardEncoding instead of listing entries; the whole standard
    // table is then used.
    CodeNames standard = type1ProgramEncoding("/FontName /X def /Encoding StandardEncoding def");
    EXPECT_EQ(standard[0x27], "quoteright");
}
