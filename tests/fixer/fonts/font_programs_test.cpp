// Fonts converted through the whole pipeline and looked at as a reader would: pictograph fonts
// drawn with their pictures, Word-style composite fonts on the catalogue's metric-compatible
// replacement, and embedded fonts whose dictionaries contradict their programs made to agree.
#include <cstdlib>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "fixer/assets/assets.h"
#include "fixer/fixer.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/fonts/pictograph_fonts.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/pdf/document.h"
#include "platform/paths.h"
#include "support/cid_cff.h"
#include "support/freetype_widths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"
#include "support/tools.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// A missing catalogue file is recorded as a non-fatal failure and gives an empty string, so the
// caller runs on and its later comparisons fail as well.
std::string catalogueBytes(const std::string& fileName) {
    const assets::CatalogueFont* font = assets::FontFile(fileName);
    EXPECT_NE(font, nullptr) << fileName;
    return font ? std::string(font->bytes) : std::string();
}

// A one-page document (200 x 200): 1 catalog, 2 pages, 3 page, 4 contents, `fonts` named in the
// page's resources, `extra` objects from 5 on.
std::string onePage(const std::string& content, const std::string& fonts,
                    std::map<int, std::string> extra) {
    // `extra` is taken by value and its entries 1 to 4 are overwritten here, so callers must
    // number their own objects from 5. The map then holds the whole document that rawPdf writes
    // out.
    extra[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    extra[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    extra[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               "/Resources << /Font << " + fonts + " >> >> >>";
    extra[4] = rawStream("", content);
    return rawPdf(extra);
}

// Everything one conversion leaves behind, kept together so that a test can look at the status,
// the printed lines and the files. The input and output paths are derived from `dir` on each call,
// so they hold only while the Conversion is alive.
struct Conversion {
    TempDir dir;
    Status result;
    std::string log;
    fs::path in() const { return dir.file("in.pdf"); }
    fs::path out() const { return dir.file("out.pdf"); }
};

// Writes `input` to in.pdf, converts it to out.pdf and returns whether or not that worked: the
// caller must look at `result` before it opens out(). Tests of refused fonts rely on getting the
// error back here instead of a test failure.
std::unique_ptr<Conversion> convert(const std::string& input, ConversionOptions options = {}) {
    auto c = std::make_unique<Conversion>();
    writeFile(c->in(), input);
    ::testing::internal::CaptureStdout();
    // Stdout is captured around this call alone, because the tests search the lines the conversion
    // prints. GoogleTest allows one capture at a time, so GetCapturedStdout must follow before
    // anything else starts another.
    c->result = FixPDFA(platform::pathText(c->in()), platform::pathText(c->out()), options);
    c->log = ::testing::internal::GetCapturedStdout();
    return c;
}

// Output of a command run on `file`, or "" when the tool is missing.
std::string toolOutput(const std::string& command, const fs::path& file, const fs::path& dir) {
    // The command is given two arguments, the file to read and this path to write its text to,
    // which is how pdftotext takes them. A tool that prints to stdout has to be wrapped, as the
    // pdffonts call further down does.
    const fs::path text = dir / "tool.txt";
    // `command` stays unquoted so that it can carry its own options, such as "pdftotext -enc
    // UTF-8"; both paths are quoted. Any non-zero exit, not just a missing tool, ends in an empty
    // string.
    if (shell(command + " '" + file.string() + "' '" + text.string() + "' 2>/dev/null") != 0)
        return "";
    return readFile(text);
}

// Ink of the first page rendered in grey at 72 dpi (the darkness of every pixel, 0..255, added
// up: steadier than counting dark pixels of small anti-aliased text), per band of `band` rows
// from the top.
std::vector<long> inkPerBand(const fs::path& pdf, const fs::path& dir, int band) {
    // With -singlefile pdftoppm adds no page number to the stem, and -gray makes the image a PGM,
    // so the result is always page.pgm in `dir`. A second call with the same `dir` overwrites the
    // first image, which has been read and summed by then.
    const fs::path stem = dir / "page";
    if (shell("pdftoppm -r 72 -gray -singlefile '" + pdf.string() + "' '" + stem.string() +
              "' 2>/dev/null") != 0)
        return {};
    const std::string image = readFile(stem.string() + ".pgm");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    // %n stores how many characters were read but does not count as a conversion, hence 3 and not
    // 4. The spaces in the format also match the line breaks of the header.
    if (std::sscanf(image.c_str(), "P5 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3)
        return {};
    // Exactly one whitespace byte separates the header from the pixels. For "P5\n200 200\n255\n"
    // `consumed` is 14 and the pixels start at 15.
    const std::size_t start = static_cast<std::size_t>(consumed) + 1;
    // A truncated image is treated like a failed rendering: the empty result makes the callers'
    // size or minimum checks fail instead of reading past the end.
    if (image.size() < start + static_cast<std::size_t>(width) * height) return {};
    // The division rounds up so that a last, shorter band has its own entry: 200 rows in bands of
    // 40 give 239 / 40 = 5, and 210 rows would give 249 / 40 = 6.
    std::vector<long> ink(static_cast<std::size_t>((height + band - 1) / band), 0);
    // Rows 0 to 39 fall in band 0 when `band` is 40, rows 40 to 79 in band 1. White is 255 and
    // adds nothing, black adds 255. The cast to unsigned char matters where char is signed: a
    // white byte would otherwise read as -1 and count as 256.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ink[static_cast<std::size_t>(y / band)] +=
                255 - static_cast<unsigned char>(image[start + static_cast<std::size_t>(y) * width + x]);
    return ink;
}

// The PDF/A-2 oracle's verdict on `pdf` ("" when it passes or cannot run).
std::string oracleFaults(const fs::path& pdf, const fs::path& dir) {
    const fs::path oracle = fs::path(NUVRA_SOURCE_DIR) / "tests/pdfa/preflight.py";
    // Without Java or Python the verdict is also "", so a test expecting "" goes through unchecked
    // on such a machine. A test that depends on a real verdict must assert the tools first, as the
    // last test here does.
    if (!haveTool("java") || !haveTool("python3")) return "";
    // The report takes stdout and stderr together, so a crash of the script shows up in the
    // failure text as well as the faults it found. The exit code alone decides between passing and
    // failing.
    const fs::path report = dir / "oracle.txt";
    if (shell("python3 '" + oracle.string() + "' '" + pdf.string() + "' >'" + report.string() +
              "' 2>&1") == 0)
        return "";
    return readFile(report);
}

// `name` includes its slash, as in "/F1". The handle belongs to `pdf`, so changes made through it,
// as in the oracle test, are what a QPDFWriter on the same `pdf` writes.
QPDFObjectHandle pageFont(QPDF& pdf, const std::string& name) {
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    return page.getKey("/Resources").getKey("/Font").getKey(name);
}

// Reads only /FontFile2, the key of TrueType programs, with all stream filters undone. Comparing
// the result with catalogueBytes therefore proves both that the program is TrueType and that it
// was embedded whole, not as a subset.
std::string programOf(QPDFObjectHandle descriptor) {
    auto data = descriptor.getKey("/FontFile2").getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// A Word-style pictograph font without program: symbolic TrueType, no encoding, widths for the
// codes it shows and a ToUnicode onto private-use characters.
std::map<int, std::string> pictographFont(int number, const std::string& name,
                                          const std::vector<int>& codes) {
    // The loop gives one width for each of the 224 codes from /FirstChar 32 to /LastChar 255; the
    // two must stay in step, since /Widths is indexed by code minus /FirstChar. Codes that are not
    // shown get 0.
    std::string widths, toUnicode;
    for (int code = 32; code <= 255; ++code) {
        const bool shown = std::find(codes.begin(), codes.end(), code) != codes.end();
        widths += shown ? "1000 " : "0 ";
    }
    char line[40];
    for (int code : codes) {
        // Code 0x4A becomes "<4A> <F04A>": the private-use character is 0xF000 plus the code,
        // which tells a reader nothing about the picture.
        std::snprintf(line, sizeof line, "<%02X> <F0%02X>\n", code, code);
        toUnicode += line;
    }
    // The font takes three consecutive object numbers: font, descriptor, ToUnicode. A second font
    // on the same page must therefore start 3 higher, as with 5 and 8. /Flags 4 marks the font as
    // symbolic.
    return {{number, "<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                         " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /FontDescriptor " +
                         std::to_string(number + 1) + " 0 R /ToUnicode " +
                         std::to_string(number + 2) + " 0 R >>"},
            {number + 1, "<< /Type /FontDescriptor /FontName /" + name +
                             " /Flags 4 /FontBBox [0 -211 1359 899] /ItalicAngle 0 /Ascent 899 "
                             "/Descent -211 /CapHeight 899 /StemV 80 >>"},
            {number + 2, rawStream("", std::to_string(codes.size()) + " beginbfchar\n" +
                                           toUnicode + "endbfchar\n")}};
}

// Content showing each code on a row of its own, 40 units apart from the top.
std::string rowsOf(const std::string& font, const std::vector<int>& codes, int top = 170) {
    // With the default `top` the baselines are 170, 130, 90, 50 and 10. On a page 200 high each
    // lies 10 units above the lower edge of a 40-unit band, so a 24-point picture standing on it
    // stays mostly within that band of inkPerBand.
    std::string content;
    char line[80];
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::snprintf(line, sizeof line, "BT %s 24 Tf 20 %d Td <%02X> Tj ET\n", font.c_str(),
                      top - 40 * static_cast<int>(i), codes[i]);
        content += line;
    }
    return content;
}

} // namespace

TEST(PictographFonts, NamesAndCodeCharts) {
    using fonts::PictographFont;
    // Style suffixes after a hyphen or comma and a space before the digit must not hide the font,
    // while "WingdingsExtra" shows that beginning with a known name is not enough.
    const std::vector<std::pair<std::string, std::optional<PictographFont>>> names = {
        {"Wingdings", PictographFont::Wingdings},      {"Wingdings-Regular", PictographFont::Wingdings},
        {"Wingdings,Bold", PictographFont::Wingdings}, {"Wingdings 2", PictographFont::Wingdings2},
        {"Wingdings3", PictographFont::Wingdings3},    {"Webdings", PictographFont::Webdings},
        {"Arial", std::nullopt},                       {"WingdingsExtra", std::nullopt}};
    for (const auto& [name, font] : names) EXPECT_EQ(fonts::pictographFontFor(name), font) << name;

    // Spot checks across the chart, and codes without a picture.
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings, 0x4A), U'\u263A');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings, 0x22), U'\u2702');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings, 0x81), U'\u2460');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings, 0xFC), U'\u2714');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Webdings, 0x21), U'\U0001F577');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Webdings, 0xFF), U'\U0001F54A');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings2, 0x50), U'\U0001F5F8');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings2, 0xF9), U'\u2042');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings3, 0x21), U'\u2B60');
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings3, 0xF0), U'\U0001F897');
    // 0 means that the code has no picture. 0xFF is such a code in Wingdings though Webdings draws
    // one there, so the charts cannot share one upper limit.
    for (int code : {0x00, 0x1F, 0x7F, 0xFF})
        EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings, code), 0u) << code;
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings2, 0xFA), 0u);
    EXPECT_EQ(fonts::pictographUnicode(PictographFont::Wingdings3, 0xF1), 0u);

    // Every charted picture but one (Wingdings' Om, U+0950) is in some pictograph file.
    std::vector<fonts::FontGlyphs> files;
    // The assertion has to stop the test, because the pointer is dereferenced straight after it.
    for (std::string_view file : fonts::kPictographFontFiles) {
        const assets::CatalogueFont* font = assets::FontFile(file);
        ASSERT_NE(font, nullptr) << file;
        files.emplace_back(font->bytes);
    }
    // The expected total is made up of 222 codes for Wingdings, 223 for Webdings, 217 for
    // Wingdings 2 and 208 for Wingdings 3, which is 870. A code dropped from or added to a chart
    // changes it.
    int charted = 0;
    std::vector<char32_t> undrawn;
    for (PictographFont font : {PictographFont::Wingdings, PictographFont::Wingdings2,
                                PictographFont::Wingdings3, PictographFont::Webdings}) {
        for (int code = 0; code < 256; ++code) {
            const char32_t unicode = fonts::pictographUnicode(font, code);
            if (unicode == 0) continue;
            ++charted;
            bool drawn = false;
            // Glyph 0 is the font's .notdef, so any other number means that the file really draws
            // the character. One file out of the list is enough.
            for (const auto& glyphs : files) drawn = drawn || glyphs.glyphFor(unicode) != 0;
            if (!drawn) undrawn.push_back(unicode);
        }
    }
    // 0x20..0xFF without 0x7F (and Wingdings' 0xFF); Wingdings 2 up to 0xF9, Wingdings 3 to 0xF0.
    EXPECT_EQ(charted, 2 * 224 - 3 + (0xF9 - 0x20) + (0xF0 - 0x20));
    // Comparing the whole list, not just its size, catches a picture that is lost while another is
    // gained. A further test converts a page showing this one picture, code 0x5C, and expects a
    // refusal.
    EXPECT_EQ(undrawn, std::vector<char32_t>{U'\u0950'});
}

namespace {

// The output of a page of five rows of pictures: rows are 40 units apart at 72 dpi, so each band
// of the rendering holds one picture and each must have ink; the PDF/A oracle accepts the file.
void expectEveryRowInkedAndValid(const Conversion& c) {
    // Without pdftoppm only the oracle is asked. The size assertion holds the loop to a page 200
    // units high, where bands of 40 pixels at 72 dpi make five entries; when it fails it leaves
    // this helper, not the calling test.
    if (haveTool("pdftoppm")) {
        const std::vector<long> ink = inkPerBand(c.out(), c.dir.path(), 40);
        ASSERT_EQ(ink.size(), 5u);
        // The limit is 5100, the ink of 20 fully black pixels, so a few faint anti-aliased specks
        // do not count as a picture.
        for (std::size_t row = 0; row < ink.size(); ++row) EXPECT_GT(ink[row], 20 * 255) << "row " << row;
    }
    EXPECT_EQ(oracleFaults(c.out(), c.dir.path()), "");
}

} // namespace

TEST(PictographFonts, WingdingsAndWebdingsTextKeepsItsPictures) {
    const std::vector<int> wingdings = {0x22, 0x4A, 0xFC, 0x46};
    const std::vector<int> webdings = {0x21, 0x61};
    std::map<int, std::string> objects = pictographFont(5, "Wingdings", wingdings);
    // merge moves over only keys that are not there yet. The fonts use objects 5 to 7 and 8 to 10;
    // overlapping numbers would silently keep the first font's object.
    objects.merge(pictographFont(8, "Webdings", webdings));
    auto c = convert(onePage(rowsOf("/F1", wingdings) + rowsOf("/F2", webdings, 10 + 40),
                             "/F1 5 0 R /F2 8 0 R", objects));
    ASSERT_TRUE(c->result) << c->result.error().message() << c->log;
    // Each font is drawn from a single file, so the file chosen has to cover all the codes its
    // text shows, and the printed line names that file.
    EXPECT_NE(c->log.find("Drawing the pictographs of Wingdings with Symbola.ttf"), std::string::npos)
        << c->log; // the smiley is in Noto Sans Symbols, the scissors in Symbols 2: only Symbola has both
    EXPECT_NE(c->log.find("Drawing the pictographs of Webdings with NotoSansSymbols2-Regular.ttf"),
              std::string::npos);

    QPDF out;
    out.processFile(c->out().string().c_str());
    for (const auto& [name, file] : {std::pair{"/F1", "Symbola.ttf"},
                                     std::pair{"/F2", "NotoSansSymbols2-Regular.ttf"}}) {
        SCOPED_TRACE(name);
        auto font = pageFont(out, name);
        EXPECT_EQ(font.getKey("/Subtype").getName(), "/TrueType");
        // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two whole font
        // programs.
        EXPECT_TRUE(programOf(font.getKey("/FontDescriptor")) == catalogueBytes(file));
        EXPECT_TRUE(font.getKey("/ToUnicode").isStream());
    }

    if (haveTool("pdftotext")) {
        const std::string text = toolOutput("pdftotext -enc UTF-8", c->out(), c->dir.path());
        // These are the characters of Wingdings codes 0x22, 0x4A, 0xFC and 0x46 and of Webdings
        // code 0x21, in that order.
        for (const char* expected : {"\u2702", "\u263A", "\u2714", "\u261E", "\U0001F577"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
        // U+F04A is what the input's own ToUnicode gave for code 0x4A, so finding it would mean
        // that the old map had survived the conversion.
        EXPECT_EQ(text.find("\uF04A"), std::string::npos) << "private-use text left: " << text;
    }
    expectEveryRowInkedAndValid(*c);
}

TEST(PictographFonts, Wingdings2And3TextKeepsItsPictures) {
    const std::vector<int> wingdings2 = {0x50, 0x4F, 0x98}; // check mark, ballot X, black circle
    const std::vector<int> wingdings3 = {0x70, 0x21};       // black triangle, leftwards arrow
    std::map<int, std::string> objects = pictographFont(5, "Wingdings2", wingdings2);
    // The name carries a style suffix on purpose: pictographFontFor has to see through it during a
    // whole conversion, not just when called directly.
    objects.merge(pictographFont(8, "Wingdings3,Bold", wingdings3));
    // Three rows at 170, 130 and 90 are followed by two that start at 170 - 120 = 50 and end at
    // 10, so the five pictures fill the five bands that expectEveryRowInkedAndValid measures.
    auto c = convert(onePage(rowsOf("/F1", wingdings2) + rowsOf("/F2", wingdings3, 170 - 3 * 40),
                             "/F1 5 0 R /F2 8 0 R", objects));
    ASSERT_TRUE(c->result) << c->result.error().message() << c->log;

    if (haveTool("pdftotext")) {
        const std::string text = toolOutput("pdftotext -enc UTF-8", c->out(), c->dir.path());
        // In order: Wingdings 2 codes 0x50, 0x4F and 0x98, then Wingdings 3 codes 0x70 and 0x21.
        for (const char* expected :
             {"\U0001F5F8", "\U0001F5F4", "\u25CF", "\u25B2", "\u2B60"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    }
    expectEveryRowInkedAndValid(*c);
}

// A Type 3 font drawing a letter, a square and a triangle, the last two under names no reader
// knows (/sq, /tri). At level U every shown code must stand for a character: those two get
// private-use characters and /A keeps its letter. Level B needs no map and gets none.
TEST(Type3Fonts, ShownCodesWithoutACharacterGetPrivateUseCharactersAtLevelsUAndA) {
    // /Differences starts at 65, so codes 65, 66 and 67 select /A, /sq and /tri. The font matrix
    // of 0.1 turns the 10-unit boxes into one text unit, which makes each glyph 24 points wide at
    // the size used.
    const std::map<int, std::string> font = {
        {5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
            "/CharProcs << /A 6 0 R /sq 7 0 R /tri 8 0 R >> /Encoding << /Type /Encoding "
            "/Differences [65 /A /sq /tri] >> /FirstChar 65 /LastChar 67 /Widths [10 10 10] "
            "/Resources << >> >>"},
        {6, rawStream("", "10 0 0 0 10 10 d1 0 0 m 5 10 l 10 0 l f")},
        {7, rawStream("", "10 0 0 0 10 10 d1 0 0 10 10 re f")},
        {8, rawStream("", "10 0 0 0 10 10 d1 0 0 m 10 0 l 5 10 l f")}};
    // The text (ABC) is codes 65 to 67, so all three glyphs are shown; only codes that are shown
    // have to stand for a character.
    const std::string input = onePage("BT /F1 24 Tf 20 100 Td (ABC) Tj ET", "/F1 5 0 R", font);
    // The same input goes through both levels, so the difference in /ToUnicode can come only from
    // the level asked for.
    for (auto level : {rules::Level::B, rules::Level::U}) {
        SCOPED_TRACE(rules::levelLetter(level));
        ConversionOptions options;
        options.Level = level;
        auto c = convert(input, options);
        ASSERT_TRUE(c->result) << c->result.error().message() << c->log;
        QPDF out;
        out.processFile(c->out().string().c_str());
        Object toUnicode = pageFont(out, "/F1").getKey("/ToUnicode");
        if (level == rules::Level::B) {
            // qpdf returns a null object for a key that is not there, so this checks that level B
            // adds no map at all.
            EXPECT_TRUE(toUnicode.isNull());
            continue;
        }
        // Must stop the test here, since reading stream data from an object that is not a stream
        // throws.
        ASSERT_TRUE(toUnicode.isStream());
        auto data = toUnicode.getStreamData(qpdf_dl_all);
        const auto map = fonts::parseToUnicode(
            std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        // The private-use character is 0xE000 plus the code: 0x42 gives 0xE042 and 0x43 gives
        // 0xE043. The outer parentheses keep the commas inside the braces from splitting the
        // macro's arguments.
        EXPECT_EQ(map, (fonts::CodeUnicodeMap{{0x41, U'A'}, {0x42, 0xE042}, {0x43, 0xE043}}));
    }
}

TEST(PictographFonts, CodesWithoutAKnownPictureAndUnknownSymbolFontsFailNamingTheFont) {
    // The first two codes lie outside the charts: 0x7F has no picture and the Wingdings 2 chart
    // ends at 0xF9. The third is inside its chart but no file draws it, so it fails at a later
    // step and with another message.
    const struct {
        std::string font;
        int code;
        std::string message;
    } cases[] = {
        {"Wingdings", 0x7F, "font Wingdings shows code 0x7F, which has no known picture"},
        {"Wingdings2", 0xFA, "font Wingdings2 shows code 0xFA, which has no known picture"},
        // Om is charted but in none of the pictograph files.
        {"Wingdings", 0x5C, "font Wingdings shows a picture (U+0950) that no symbol font"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.font);
        // The same code goes into the content and the font, so it is both shown and given a width;
        // its ToUnicode entry is private-use and does not save it from being refused.
        auto c = convert(onePage(rowsOf("/F1", {t.code}), "/F1 5 0 R",
                                 pictographFont(5, t.font, {t.code})));
        ASSERT_FALSE(c->result);
        EXPECT_NE(c->result.error().message().find(t.message), std::string::npos)
            << c->result.error().message();
        // A refused document must leave no output behind, not even a partial one.
        EXPECT_FALSE(fs::exists(c->out()));
    }
    // A symbolic font the catalogue does not know, without /ToUnicode: no character is known.
    {
        auto objects = pictographFont(5, "MysteryDings", {0x41});
        // The text cut out is 17 characters long: a space, the 10 of /ToUnicode and the 6 of " 7 0
        // R". It must match what pictographFont writes, because replace throws when find comes
        // back with npos. Object 7 stays in the file without a reference to it.
        objects[5].replace(objects[5].find(" /ToUnicode 7 0 R"), 17, "");
        auto c = convert(onePage(rowsOf("/F1", {0x41}), "/F1 5 0 R", objects));
        ASSERT_FALSE(c->result);
        EXPECT_NE(c->result.error().message().find(
                      "font MysteryDings is a symbolic font the catalogue does not know, and no "
                      "character is known for the codes its text shows"),
                  std::string::npos)
            << c->result.error().message();
        EXPECT_FALSE(fs::exists(c->out()));
    }
}

TEST(CompositeFonts, WordStyleArialIsRebuiltOnItsCatalogueReplacement) {
    // CIDs are the glyph numbers of Arial itself, as Word writes them: H e l l o.
    const std::string toUnicode = "5 beginbfchar\n<0003> <0020>\n<002B> <0048>\n<0048> <0065>\n"
                                  "<004F> <006C>\n<0052> <006F>\nendbfchar\n";
    // The text reads "Hello Hello". The strings are in hexadecimal and /W in decimal: 0x2B is 43
    // (722), 0x48 is 72 (556), 0x4F is 79 (222), 0x52 is 82 (556) and 3 is the space (278). The
    // descriptor names no program, so the CIDs can be tied to characters only through /ToUnicode.
    auto c = convert(onePage(
        "BT /F1 24 Tf 10 90 Td <002B0048004F004F00520003002B0048004F004F0052> Tj ET\n",
        "/F1 5 0 R",
        {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /ArialMT /Encoding /Identity-H "
             "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>"},
         {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ArialMT /CIDSystemInfo "
             "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
             "/DW 1000 /W [3 [278] 43 [722] 72 [556] 79 [222] 82 [556]] >>"},
         {7, "<< /Type /FontDescriptor /FontName /ArialMT /Flags 32 /FontBBox [-665 -325 2000 "
             "1040] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>"},
         {8, rawStream("", toUnicode)}}));
    ASSERT_TRUE(c->result) << c->result.error().message() << c->log;
    EXPECT_NE(c->log.find("Embedded arimo.ttf in composite font ArialMT"), std::string::npos)
        << c->log;

    QPDF out;
    out.processFile(c->out().string().c_str());
    auto cidFont = pageFont(out, "/F1").getKey("/DescendantFonts").getArrayItem(0);
    const std::string arimo = catalogueBytes("arimo.ttf");
    // The descriptor with the program hangs on the descendant font, not on the Type 0 font that
    // the page names.
    EXPECT_TRUE(programOf(cidFont.getKey("/FontDescriptor")) == arimo);
    // Each CID selects Arimo's glyph of its character, with Arimo's (Arial's) width.
    const fonts::FontGlyphs glyphs(arimo);
    // The map has to be a stream here: Arial's glyph numbers used as CIDs need translating to
    // Arimo's glyphs. `map` owns the buffer, so it must outlive `gids`.
    auto map = cidFont.getKey("/CIDToGIDMap").getStreamData(qpdf_dl_all);
    const unsigned char* gids = map->getBuffer();
    for (auto [cid, unicode] : {std::pair{0x2Bu, U'H'}, {0x48u, U'e'}, {0x4Fu, U'l'}, {0x52u, U'o'}}) {
        // The map holds two bytes per CID, high byte first. CID 0x2B is read from bytes 86 and 87,
        // so the stream needs at least 88 bytes; the assertion runs before the read for that
        // reason.
        ASSERT_GE(map->getSize(), 2 * cid + 2);
        EXPECT_EQ(static_cast<unsigned>(gids[2 * cid] << 8 | gids[2 * cid + 1]), glyphs.glyphFor(unicode));
    }
    if (haveTool("pdffonts")) {
        // pdffonts prints its table to stdout and takes no output path. The wrapping shell
        // receives the two paths that toolOutput appends as $0 and $1 and redirects the table into
        // the second.
        const std::string listing = toolOutput("sh -c 'pdffonts \"$0\" >\"$1\"'", c->out(), c->dir.path());
        EXPECT_NE(listing.find("ArialMT"), std::string::npos) << listing;
        EXPECT_NE(listing.find("CID TrueType"), std::string::npos) << listing;
        // The run of spaces is the table's column layout; "yes" stands in the embedded column,
        // right after the encoding.
        EXPECT_NE(listing.find("Identity-H       yes"), std::string::npos) << listing; // embedded
    }
    if (haveTool("pdftoppm")) {
        // The reader draws the input with its own Arial stand-in: the ink stays within 5 %.
        auto sum = [](const std::vector<long>& v) { long s = 0; for (long x : v) s += x; return s; };
        // A band of 200 covers the whole page, so the vector has one entry and the sum is the ink
        // of the page. Input and output are rendered to the same page.pgm, one after the other.
        const long before = sum(inkPerBand(c->in(), c->dir.path(), 200));
        const long after = sum(inkPerBand(c->out(), c->dir.path(), 200));
        // Without a minimum of 25500, the ink of 100 black pixels, two blank or failed renderings
        // would compare as equal and pass.
        ASSERT_GT(before, 100 * 255);
        EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before), 0.05 * before);
    }
    EXPECT_EQ(oracleFaults(c->out(), c->dir.path()), "");
}

namespace {

// A simple TrueType font embedding catalogue file `program` (objects n, n+1, n+2), with the
// dictionary entries `entries` (/Encoding, /Widths...) and descriptor /Flags `flags`.
std::map<int, std::string> embeddedTrueType(int n, const std::string& name, const std::string& program,
                                            const std::string& entries, int flags = 32) {
    // `entries` is pasted into the font dictionary unchanged, which lets a case contradict the
    // program at will. The default /Flags 32 declares the font non-symbolic, the kind for which
    // the encoding cases expect a glyph-list encoding. /Length1 is the size of the unpacked
    // program.
    const std::string bytes = catalogueBytes(program);
    return {{n, "<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " " + entries +
                    " /FontDescriptor " + std::to_string(n + 1) + " 0 R >>"},
            {n + 1, "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                        std::to_string(flags) +
                        " /FontBBox [-600 -300 2000 1000] /ItalicAngle 0 /Ascent 900 "
                        "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                        std::to_string(n + 2) + " 0 R >>"},
            {n + 2, rawStream("/Length1 " + std::to_string(bytes.size()), bytes)}};
}

// A simple Type 1 font (objects n, n+1, n+2) embedding the URW file `file` as a Type 1 program,
// or, with `cff`, the bare CFF of its OpenType form; `entries` as for embeddedTrueType.
std::map<int, std::string> embeddedType1(int n, const std::string& name, const std::string& file,
                                         const std::string& entries, bool cff = false,
                                         const std::string& descriptorEntries = "") {
    // An OpenType file wraps the CFF data as one table among others, and the tag is four
    // characters long, so the space in "CFF " is part of it.
    const std::string bytes =
        cff ? std::string(sfntTable(
                  readFile("/usr/share/fonts/opentype/urw-base35/" + file + ".otf"), "CFF "))
            : readFile("/usr/share/fonts/type1/urw-base35/" + file + ".t1");
    // The /Length values split a Type 1 program after "eexec" and the one byte that follows it,
    // hence + 6: with "eexec" at offset 1000 in 50000 bytes, /Length1 is 1006 and /Length2 48994.
    // `descriptorEntries` goes into the descriptor, for entries such as /CharSet that `entries`
    // cannot reach.
    return {{n, "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " " + entries +
                    " /FontDescriptor " + std::to_string(n + 1) + " 0 R >>"},
            {n + 1, "<< /Type /FontDescriptor /FontName /" + name +
                        " /Flags 32 /FontBBox [-600 -300 2000 1000] /ItalicAngle 0 /Ascent 900 "
                        "/Descent -200 /CapHeight 700 /StemV 80 " + descriptorEntries +
                        (cff ? " /FontFile3 " : " /FontFile ") + std::to_string(n + 2) + " 0 R >>"},
            {n + 2, rawStream(cff ? "/Subtype /Type1C" : "/Length1 " + std::to_string(bytes.find("eexec") + 6) + " /Length2 " +
                                      std::to_string(bytes.size() - bytes.find("eexec") - 6) + " /Length3 0",
                              bytes)}};
}

// Composite font 5 over an embedded CIDFontType2 (6, descriptor 7, program 8: Arimo), CIDs
// being Arimo's glyphs; `encoding` and `systemInfo` as given, and object 9 when `extra`.
std::map<int, std::string> embeddedComposite(const std::string& encoding,
                                             const std::string& systemInfo,
                                             const std::string& extra = "",
                                             const std::string& widths = "[43 [722]]") {
    const std::string bytes = catalogueBytes("arimo.ttf");
    // /CIDToGIDMap /Identity makes CID 43, written <002B>, Arimo's glyph 43, so widths can be
    // compared with the program by CID alone. Object 8 is the complete program.
    std::map<int, std::string> objects = {
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /Arimo /Encoding " + encoding +
                " /DescendantFonts [6 0 R] >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arimo " + systemInfo +
                " /FontDescriptor 7 0 R /CIDToGIDMap /Identity /W " + widths + " >>"},
        {7, "<< /Type /FontDescriptor /FontName /Arimo /Flags 4 /FontBBox [-600 -300 2000 "
            "1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
            "/FontFile2 8 0 R >>"},
        {8, rawStream("/Length1 " + std::to_string(bytes.size()), bytes)}};
    // Object 9 exists only when a case embeds its own CMap and refers to it as "9 0 R" in
    // `encoding`.
    if (!extra.empty()) objects[9] = extra;
    return objects;
}

} // namespace

TEST(FontAgreement, EmbeddedFontsAgreeWithTheirPrograms) {
    const std::string arimoBytes = catalogueBytes("arimo.ttf");
    const fonts::FontGlyphs arimo(arimoBytes);
    // The expected widths are read from the program itself and not written out as numbers, so the
    // cases go on holding if the catalogue's Arimo is updated.
    const std::int64_t widthH = arimo.widthOf(arimo.glyphFor(U'H'));
    const std::int64_t widthI = arimo.widthOf(arimo.glyphFor(U'I'));
    const std::string hi = "BT /F1 24 Tf 20 100 Td (HI) Tj ET\n";
    // The advances come from the Type 1 form of the face while the cases embed its CFF form, so
    // the expected values do not come from the CFF program under test. The map is ordered by glyph
    // name, which the CharSet case relies on.
    const std::map<std::string, long> nimbus =
        glyphAdvancesByName(readFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"));
    const std::string cid = "BT /F1 24 Tf 20 100 Td <002B> Tj ET\n"; // Arimo's glyph of H
    // This CMap sends the codes 0000 to FFFF to the same CIDs, so <002B> still shows Arimo's H.
    // What matters for its case is the collection it declares, Adobe-Identity, which the font
    // contradicts.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                             "/Supplement 0 >> def /CMapName /Own def 1 begincodespacerange "
                             "<0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 "
                             "endcidrange endcmap CMapName currentdict /CMap defineresource pop "
                             "end end\n";
    // Each case contradicts its program in one way. All lines in `logged` must be printed, and
    // `check` looks at the reopened output. The checks capture locals of this test by reference,
    // so they must run before it returns.
    const struct {
        std::string name;
        std::string content;
        std::map<int, std::string> objects;
        std::vector<std::string> logged; // lines the conversion prints
        std::function<void(QPDF&)> check;
    } cases[] = {
        {"widths of 0 where the program has glyphs",
         hi,
         embeddedTrueType(5, "Arimo", "arimo.ttf",
                          "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [0 0]"),
         {"Took 2 width(s) of font Arimo from its program"},
         [&](QPDF& pdf) {
             auto widths = pageFont(pdf, "/F1").getKey("/Widths");
             // /FirstChar is 72, so entry 0 belongs to H and entry 1 to I. An assertion in these
             // lambdas ends only the check; the oracle still runs afterwards.
             ASSERT_EQ(widths.getArrayNItems(), 2);
             EXPECT_EQ(widths.getArrayItem(0).getIntValue(), widthH);
             EXPECT_EQ(widths.getArrayItem(1).getIntValue(), widthI);
         }},
        {"shown code outside /Widths",
         hi,
         embeddedTrueType(5, "Arimo", "arimo.ttf",
                          "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 72 /Widths [" +
                              std::to_string(widthH) + "]"),
         {"Took 1 width(s) of font Arimo from its program"},
         [&](QPDF& pdf) {
             auto font = pageFont(pdf, "/F1");
             EXPECT_EQ(font.getKey("/LastChar").getIntValue(), 73);
             EXPECT_EQ(font.getKey("/Widths").getArrayItem(1).getIntValue(), widthI);
         }},
        {"non-symbolic font with a custom encoding name",
         hi,
         embeddedTrueType(5, "Arimo", "arimo.ttf",
                          "/Encoding /Custom /FirstChar 72 /LastChar 73 /Widths [" +
                              std::to_string(widthH) + " " + std::to_string(widthI) + "]"),
         {"Gave font Arimo an encoding of the glyph list (WinAnsiEncoding)"},
         [](QPDF& pdf) {
             auto encoding = pageFont(pdf, "/F1").getKey("/Encoding");
             // The input had the name /Custom here. The output must be a dictionary that names its
             // base encoding, because a Differences array without one is refused by the oracle, as
             // the last test shows.
             ASSERT_TRUE(encoding.isDictionary());
             EXPECT_EQ(encoding.getKey("/BaseEncoding").getName(), "/WinAnsiEncoding");
         }},
        {"non-symbolic font with Differences outside the glyph list",
         hi,
         embeddedTrueType(5, "Arimo", "arimo.ttf",
                          "/Encoding << /Differences [72 /H.alt] >> /FirstChar 72 /LastChar 73 "
                          "/Widths [" + std::to_string(widthH) + " " + std::to_string(widthI) + "]"),
         {"Gave font Arimo an encoding of the glyph list (WinAnsiEncoding)"},
         [](QPDF& pdf) {
             auto encoding = pageFont(pdf, "/F1").getKey("/Encoding");
             ASSERT_TRUE(encoding.isDictionary());
             auto differences = encoding.getKey("/Differences");
             for (int i = 0; i < differences.getArrayNItems(); ++i) {
                 // A Differences array mixes starting codes with glyph names, so the numbers are
                 // passed over.
                 if (differences.getArrayItem(i).isName()) {
                     EXPECT_NE(differences.getArrayItem(i).getName(), "/H.alt");
                 }
             }
         }},
        {"shown codes the embedded program cannot draw, name in the catalogue",
         hi,
         embeddedTrueType(5, "ArialMT", "LumenaraDingbats-Regular.ttf",
                          "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [722 278]"),
         {"[WARNING] Font ArialMT: its text shows code 0x48, which its embedded program has no "
          "glyph for; replaced from the catalogue"},
         [](QPDF& pdf) {
             // The embedded program is a dingbat font that has no H. The name ArialMT is what
             // leads to arimo.ttf, so the name decides on the replacement, not the program.
             EXPECT_TRUE(programOf(pageFont(pdf, "/F1").getKey("/FontDescriptor")) ==
                         catalogueBytes("arimo.ttf"));
         }},
        {"composite font /W of 0 where the program has glyphs",
         cid,
         embeddedComposite("/Identity-H",
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
                           "", "[3 [278] 43 [0] 44 45 0]"),
         {"Took 3 width(s) of font Arimo from its program"},
         [&](QPDF& pdf) {
             // The input uses both forms of /W: "43 [0]" lists widths from CID 43 on, and "44 45
             // 0" gives one width to a range. That makes three zero widths, although the text
             // shows only CID 43. They come back as one list from 43, and CID 3 keeps its 278.
             auto w = pageFont(pdf, "/F1").getKey("/DescendantFonts").getArrayItem(0).getKey("/W");
             EXPECT_EQ(w.unparse(), "[ 3 [ 278 ] 43 [ " + std::to_string(arimo.widthOf(43)) + " " +
                                        std::to_string(arimo.widthOf(44)) + " " +
                                        std::to_string(arimo.widthOf(45)) + " ] ]");
         }},
        {"composite font without Supplement under Identity-H",
         cid,
         embeddedComposite("/Identity-H", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>"),
         {"Completed the CIDSystemInfo of composite font Arimo"},
         [](QPDF& pdf) {
             auto info = pageFont(pdf, "/F1").getKey("/DescendantFonts").getArrayItem(0).getKey(
                 "/CIDSystemInfo");
             EXPECT_EQ(info.getKey("/Supplement").getIntValue(), 0);
         }},
        {"composite font whose CMap is the string Identity-H",
         cid,
         embeddedComposite("(Identity-H)", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"),
         {"Named the CMap of composite font Arimo (Identity-H)"},
         [](QPDF& pdf) {
             // In the input the parentheses make /Encoding a string object; a predefined CMap has
             // to be given as a name.
             EXPECT_EQ(pageFont(pdf, "/F1").getKey("/Encoding").getName(), "/Identity-H");
         }},
        {"composite font whose collection is not its embedded CMap's",
         cid,
         embeddedComposite("9 0 R", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>",
                           rawStream("/Type /CMap /CMapName /Own /CIDSystemInfo << /Registry "
                                     "(Adobe) /Ordering (Identity) /Supplement 0 >>",
                                     cmap)),
         {"Made the CIDSystemInfo of composite font Arimo agree with its CMap (Adobe-Identity)"},
         [](QPDF& pdf) {
             auto info = pageFont(pdf, "/F1").getKey("/DescendantFonts").getArrayItem(0).getKey(
                 "/CIDSystemInfo");
             // The CMap wins over the font: the descendant said Japan1 and takes on Identity,
             // since the CMap is what turns the codes into CIDs.
             EXPECT_EQ(info.getKey("/Ordering").getStringValue(), "Identity");
         }},
        {"CIDFontType0 /W of 0 where its CID-keyed CFF program has glyphs",
         "BT /F1 24 Tf 20 100 Td <000100020003> Tj ET\n",
         {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /CidTest /Encoding /Identity-H "
              "/DescendantFonts [6 0 R] >>"},
          {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CidTest /CIDSystemInfo << "
              "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
              "/W [1 [0 0 0]] >>"},
          {7, "<< /Type /FontDescriptor /FontName /CidTest /Flags 4 /FontBBox [0 0 1000 1000] "
              "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 8 0 R >>"},
          {8, rawStream("/Subtype /CIDFontType0C", cidKeyedCff({{1, 500}, {2, 600}, {3, 700}}))}},
         {"Took 3 width(s) of font CidTest from its program"},
         [](QPDF& pdf) {
             auto w = pageFont(pdf, "/F1").getKey("/DescendantFonts").getArrayItem(0).getKey("/W");
             // The program was built with advances of 500, 600 and 700 for CIDs 1 to 3, so the
             // widths must have been read by CID from the CFF data.
             EXPECT_EQ(w.unparse(), "[ 1 [ 500 600 700 ] ]");
         }},
        // Simple fonts whose program names its glyphs. A Type 1 program (/FontFile) that the
        // catalogue can stand in for is replaced anyway; a CFF one is kept and mended.
        {"CFF widths of 0 where the program has glyphs",
         hi,
         embeddedType1(5, "NimbusSans-Regular", "NimbusSans-Regular",
                       "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [0 0]", true),
         {"Took 2 width(s) of font NimbusSans-Regular from its program"},
         [&](QPDF& pdf) {
             auto widths = pageFont(pdf, "/F1").getKey("/Widths");
             ASSERT_EQ(widths.getArrayNItems(), 2);
             EXPECT_EQ(widths.getArrayItem(0).getIntValue(), nimbus.at("H"));
             EXPECT_EQ(widths.getArrayItem(1).getIntValue(), nimbus.at("I"));
         }},
        {"CFF subset whose CharSet lists only the glyphs shown",
         hi,
         embeddedType1(5, "ABCDEF+NimbusSans-Regular", "NimbusSans-Regular",
                       "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [" +
                           std::to_string(nimbus.at("H")) + " " + std::to_string(nimbus.at("I")) + "]",
                       true, "/CharSet (/H/I)"),
         {"Listed the glyphs of font ABCDEF+NimbusSans-Regular in its CharSet anew"},
         [&](QPDF& pdf) {
             std::string listed;
             for (const auto& [glyph, advance] : nimbus)
                 if (glyph != ".notdef") listed += "/" + glyph;
             std::string charSet =
                 pageFont(pdf, "/F1").getKey("/FontDescriptor").getKey("/CharSet").getStringValue();
             std::vector<std::string> names;
             // Cuts the string before each slash. For "/H/I" the search from position 1 finds 2
             // and yields "/H", then the search from 3 finds nothing and yields "/I". Starting at
             // `at` + 1 skips the slash that opens the current name.
             for (std::size_t at = 0; at < charSet.size();) {
                 const std::size_t next = charSet.find('/', at + 1);
                 names.push_back(charSet.substr(at, next == std::string::npos ? std::string::npos : next - at));
                 at = next == std::string::npos ? charSet.size() : next;
             }
             // The order of names in a CharSet carries no meaning, so both sides are compared
             // sorted.
             std::sort(names.begin(), names.end());
             std::string sorted;
             for (const auto& one : names) sorted += one;
             EXPECT_EQ(sorted, listed);
         }},
        {"Type 1 codes the program cannot draw, name in the catalogue",
         hi,
         embeddedType1(5, "Helvetica", "StandardSymbolsPS",
                       "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [722 278]"),
         {"[WARNING] Font Helvetica: its text shows code 0x48, which its embedded program has no "
          "glyph for; replaced from the catalogue"},
         [](QPDF& pdf) {
             auto descriptor = pageFont(pdf, "/F1").getKey("/FontDescriptor");
             // The Type 1 program must be gone, and programOf reads /FontFile2, so the replacement
             // has to be a TrueType program. A descriptor carrying both keys would be
             // contradictory.
             EXPECT_FALSE(descriptor.hasKey("/FontFile"));
             EXPECT_FALSE(programOf(descriptor).empty());
         }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case converts a document of its own in its own directory, so a failed expectation
        // in one does not disturb the next. A failed conversion, however, ends the test, as there
        // is no output to open.
        auto c = convert(onePage(t.content, "/F1 5 0 R", t.objects));
        ASSERT_TRUE(c->result) << c->result.error().message() << c->log;
        for (const auto& line : t.logged)
            EXPECT_NE(c->log.find(line), std::string::npos) << c->log;
        QPDF out;
        out.processFile(c->out().string().c_str());
        t.check(out);
        // Preflight's font codes (3.1.x, 3.3.1) are gone: the oracle accepts the output.
        EXPECT_EQ(oracleFaults(c->out(), c->dir.path()), "");
    }
}

TEST(FontAgreement, FontsThatCannotAgreeAreRefusedNamingThem) {
    // The first two cases repeat mismatches that were mended above, under the name Mystery, for
    // which the catalogue offers no replacement. In the third a string as CMap is not fatal by
    // itself, since (Identity-H) is turned into a name; this string is refused.
    const struct {
        std::string content;
        std::map<int, std::string> objects;
        std::string message;
    } cases[] = {
        {"BT /F1 24 Tf 20 100 Td (HI) Tj ET\n",
         embeddedTrueType(5, "Mystery", "LumenaraDingbats-Regular.ttf",
                          "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [722 278]"),
         "font Mystery cannot be kept: its text shows code 0x48, which its embedded program has "
         "no glyph for"},
        {"BT /F1 24 Tf 20 100 Td (HI) Tj ET\n",
         embeddedType1(5, "Mystery", "StandardSymbolsPS",
                       "/Encoding /WinAnsiEncoding /FirstChar 72 /LastChar 73 /Widths [722 278]"),
         "font Mystery cannot be kept: its text shows code 0x48, which its embedded program has "
         "no glyph for"},
        {"BT /F1 24 Tf 20 100 Td <002B> Tj ET\n",
         embeddedComposite("(UniJIS-UCS2-H)", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"),
         "composite font Arimo cannot be kept: its CMap is given as the string (UniJIS-UCS2-H)"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.message);
        auto c = convert(onePage(t.content, "/F1 5 0 R", t.objects));
        // The message is read only after this, because a result that succeeded holds no error to
        // ask for.
        ASSERT_FALSE(c->result);
        EXPECT_NE(c->result.error().message().find(t.message), std::string::npos)
            << c->result.error().message();
        EXPECT_FALSE(fs::exists(c->out()));
    }
}

TEST(FontAgreement, OracleAllowsOnlyTheEncodingsThatPdfA2Allows) {
#ifdef _WIN32
    GTEST_SKIP() << "the PDF/A oracle is a Java and Python program of the Linux test machine";
#endif
    // An assertion and not a skip: oracleFaults returns "" when a tool is missing, so the check of
    // the unchanged file below would pass without the oracle having run.
    ASSERT_TRUE(haveTool("java") && haveTool("python3"))
        << "the PDF/A oracle needs java and python3 (scripts/bootstrap.sh --tests installs them)";
    // A converted file whose replaced font has WinAnsiEncoding with Differences of glyph-list
    // names passes; the same file with an encoding PDF/A-2 forbids does not.
    auto c = convert(onePage("BT /F1 24 Tf 20 100 Td (Hi \\200) Tj ET\n", "/F1 5 0 R",
                             {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                  "/Encoding << /Differences [128 /Euro] >> >>"}}));
    // In the content, \200 is an octal escape for code 128, the one that /Differences names /Euro.
    // Helvetica comes without descriptor or program, so the conversion has to supply both.
    ASSERT_TRUE(c->result) << c->result.error().message();
    // The unchanged output has to pass first; only then can a fault found below be put down to the
    // encoding that was swapped in.
    ASSERT_EQ(oracleFaults(c->out(), c->dir.path()), "");
    // Each encoding breaks one rule. The last names only /H, which is in the glyph list, so the
    // missing base encoding is what is left to object to. They are functions, so every pass gets a
    // newly made object.
    const struct {
        std::string name;
        std::function<QPDFObjectHandle()> encoding;
    } faults[] = {
        {"encoding name other than WinAnsi or MacRoman",
         [] { return QPDFObjectHandle::newName("/Custom"); }},
        {"Differences name outside the glyph list",
         [] {
             return QPDFObjectHandle::parse("<< /BaseEncoding /WinAnsiEncoding "
                                            "/Differences [72 /g12] >>");
         }},
        {"Differences without base encoding",
         [] { return QPDFObjectHandle::parse("<< /Differences [72 /H] >>"); }},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        QPDF pdf;
        // The converted file is opened anew for each fault, so the changes do not add up.
        pdf.processFile(c->out().string().c_str());
        pageFont(pdf, "/F1").replaceKey("/Encoding", f.encoding());
        // Must differ from out(): qpdf reads objects from its source while it writes, and the next
        // pass needs the converted file unchanged.
        const fs::path changed = c->dir.file("changed.pdf");
        // The writer keeps the name it is given until it writes: the string must outlive it.
        const std::string changedName = changed.string();
        QPDFWriter writer(pdf, changedName.c_str());
        writer.write();
        const std::string faultsFound = oracleFaults(changed, c->dir.path());
        // Looks for the oracle's heading for font faults, because a report about something else
        // would not show that the encoding was noticed.
        EXPECT_NE(faultsFound.find("3.1.5 fonts"), std::string::npos) << faultsFound;
    }
}
