// The Symbol font's built-in encoding, checked against Ghostscript's copy of that encoding and of
// the Adobe Glyph List (skipped where Ghostscript's resource files are not installed).
#include "fixer/symbol_encoding.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace nuvra::fixer;

namespace {

// Ghostscript's resource file `name` ("gs_agl.ps"), or an empty path.
std::filesystem::path ghostscriptResource(const std::string& name) {
    // The error_code overload turns a missing directory into an empty range instead of an
    // exception, so a machine without Ghostscript reaches the empty path below and the tests skip.
    std::error_code ec;
    for (const auto& version : std::filesystem::directory_iterator("/usr/share/ghostscript", ec)) {
        auto path = version.path() / "Resource" / "Init" / name;
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

// A file that cannot be opened yields an empty string, not an error; the callers notice it through
// their own assertions on the content.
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
    // If the first search failed, begin is npos and this search returns npos as well, so both can
    // run before either is asserted.
    size_t end = text.find("packedarray", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> names;
    // 15 is the length of "/SymbolEncoding": the tokens start right after the array's own name,
    // which would otherwise count as a glyph name.
    std::istringstream tokens(text.substr(begin + 15, end - begin - 15));
    for (std::string token; tokens >> token;) {
        // A lone "%" opens a comment, and the rest of its line is dropped so that names in it are
        // not counted; token serves as scratch space here. Tokens that match no branch, such as
        // brackets and numbers, are ignored.
        if (token == "%") std::getline(tokens, token);
        else if (token == "StandardEncoding") names.insert(names.end(), 32, ".notdef");
        else if (token.size() > 1 && token[0] == '/') names.push_back(token.substr(1));
    }
    // The position in the list is the code, so one name too many or too few would shift the codes
    // after it. The exact count also keeps the indexing below in range.
    ASSERT_EQ(names.size(), 256u);
    // The two tables start at different codes: ours at kFirstChar, Ghostscript's at 0. Hence the
    // subtraction on one side only.
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        std::string_view ours = symbolEncoding()[static_cast<size_t>(code - kFirstChar)].name;
        // An unassigned code has an empty name in our table and .notdef in Ghostscript's.
        EXPECT_EQ(ours.empty() ? ".notdef" : std::string(ours), names[static_cast<size_t>(code)])
            << "code " << code;
    }
}

TEST(SymbolEncoding, CharactersAreThoseTheGlyphListGivesTheNames) {
    auto path = ghostscriptResource("gs_agl.ps");
    if (path.empty()) GTEST_SKIP() << "Ghostscript's gs_agl.ps is not installed";
    std::map<std::string, char32_t> glyphList; // first entry of each name, as viewers use it
    std::istringstream lines(readAll(path));
    // Takes the name and the first hexadecimal number of a line: "/alpha 16#03B1" gives alpha and
    // 0x3B1. Lines of another form do not match and are passed over.
    const std::regex entry(R"(^/(\S+) 16#([0-9A-Fa-f]+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            glyphList.emplace(m[1].str(), static_cast<char32_t>(std::stoul(m[2].str(), nullptr, 16)));
    }
    // If the pattern no longer fitted the file, the map would be almost empty; this bound reports
    // that directly instead of as a missing glyph name.
    ASSERT_GT(glyphList.size(), 4000u);
    size_t assigned = 0;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        const EncodedGlyph& glyph = symbolEncoding()[static_cast<size_t>(code - kFirstChar)];
        // The characters are also offered as a separate table with the same indexing, and the two
        // must agree for unassigned codes too.
        EXPECT_EQ(glyph.unicode, symbolEncodingUnicodes()[static_cast<size_t>(code - kFirstChar)]);
        if (glyph.name.empty()) {
            EXPECT_EQ(glyph.unicode, 0u) << "code " << code;
            continue;
        }
        ++assigned;
        auto found = glyphList.find(std::string(glyph.name));
        ASSERT_NE(found, glyphList.end()) << glyph.name << " is not in the Adobe Glyph List";
        EXPECT_EQ(glyph.unicode, found->second) << glyph.name;
    }
    // The same total as the number of names in the /Differences array tested below.
    EXPECT_EQ(assigned, 189u);
}

TEST(SymbolEncoding, RecognisesTheSymbolNamesOnly) {
    // Case does not matter in the plain name, and a style may follow a comma or a hyphen.
    for (const char* name : {"Symbol", "symbol", "Symbol,Bold", "Symbol-Italic", "Symbol,BoldItalic"})
        EXPECT_TRUE(isSymbolFontName(name)) << name;
    // Containing "Symbol", or starting with it, is not enough, and an empty name is refused.
    for (const char* name : {"SymbolMT2", "Segoe UI Symbol", "ZapfDingbats", "Wingdings", ""})
        EXPECT_FALSE(isSymbolFontName(name)) << name;
}

TEST(SymbolEncoding, DictionaryListsEachRunOfAssignedCodesOverWinAnsi) {
    Object encoding = symbolEncodingDictionary();
    ASSERT_TRUE(encoding.isDictionary());
    EXPECT_EQ(encoding.getKey("/Type").getName(), "/Encoding");
    EXPECT_EQ(encoding.getKey("/BaseEncoding").getName(), "/WinAnsiEncoding");
    Object differences = encoding.getKey("/Differences");
    ASSERT_TRUE(differences.isArray());
    std::map<int, std::string> byCode;
    std::vector<int> runStarts;
    // Starts below the valid codes, so a name that comes before any number fails the ASSERT_GE in
    // the loop.
    int code = -1;
    // In /Differences a number sets the current code and each name after it takes that code and
    // moves on by one: 32 followed by two names fills 32 and 33.
    for (int i = 0; i < differences.getArrayNItems(); ++i) {
        Object item = differences.getArrayItem(i);
        if (item.isInteger()) {
            code = static_cast<int>(item.getIntValue());
            runStarts.push_back(code);
        } else {
            ASSERT_TRUE(item.isName());
            ASSERT_GE(code, kFirstChar);
            byCode[code++] = item.getName();
        }
    }
    // The runs are 32 to 126, 160 to 239 and 241 to 254, which makes 95 + 80 + 14 = 189 names.
    EXPECT_EQ(runStarts, (std::vector<int>{32, 160, 241}));
    // The size is checked before the lookups below, because operator[] adds an entry for a code
    // that is absent.
    EXPECT_EQ(byCode.size(), 189u);
    EXPECT_EQ(byCode[0x61], "/alpha");
    EXPECT_EQ(byCode[0x7E], "/similar");
    EXPECT_EQ(byCode[0xA0], "/Euro");
    EXPECT_EQ(byCode[0xFE], "/bracerightbt");
    EXPECT_EQ(byCode.count(0x7F) + byCode.count(0xF0) + byCode.count(0xFF), 0u);
}
