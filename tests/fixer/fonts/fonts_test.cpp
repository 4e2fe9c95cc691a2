// Font stage: normalisation, broken composite fonts, replacement from the catalogue.
#include "fixer/fonts/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include "fixer/assets/assets.h"
#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "fixer/pdf/document.h"
#include "support/freetype_widths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"
#include "support/tools.h"

using namespace nuvra;
using namespace nuvra::fixer;

namespace {

// A PDF file whose object n is bodies[n - 1]; object 1 is the catalog.
std::string buildPdf(const std::vector<std::string>& bodies) {
    // Objects are numbered from 1 while the vector starts at 0, so bodies[0] becomes object 1 and
    // bodies[5] object 6. References such as "4 0 R" inside the bodies rely on this: inserting a
    // body in the middle shifts the number of each one after it.
    std::map<int, std::string> numbered;
    for (size_t i = 0; i < bodies.size(); ++i) numbered[static_cast<int>(i + 1)] = bodies[i];
    return nuvra::testing::rawPdf(numbered);
}

std::string streamBody(const std::string& dict, const std::string& data) {
    return nuvra::testing::rawStream(dict, data);
}

// Gives the bytes expected in a font stream: one zlib stream at the default level. Tests compare
// it byte for byte with the raw stream data, so a change of level, or splitting the data into
// several streams, shows up as a mismatch.
std::string deflate(std::string_view data) {
    // compressBound gives the largest size the output can reach. compress2 then overwrites `size`
    // with the length really used, and the resize below cuts the string to it. Without that cut,
    // the zero bytes left at the end would break the byte comparisons.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// The bytes of catalogue file `fileName` ("arimo.ttf").
std::string catalogueFile(const std::string& fileName) {
    // Searches the catalogue by exact file name. A name that is not there records a failure
    // without stopping the test and returns an empty string, so the comparisons that follow in the
    // caller still run and may fail as well.
    for (size_t i = 0; i < assets::kFontSetSize; ++i) {
        if (assets::fontSet()[i].fileName == fileName)
            return std::string(assets::fontSet()[i].bytes);
    }
    ADD_FAILURE() << "no catalogue file " << fileName;
    return {};
}

// Runs the stage on a document made of `bodies` (catalog and page tree included by the caller).
struct StageRun {
    // The document after the stage has run over it. `log` holds what the stage printed to standard
    // output and `status` what it returned. Tests that expect a failure read `status` and `log`
    // together.
    PdfDocument doc;
    std::string log;
    Status status;

    // `n` is the position in the bodies counted from 1. Objects the stage adds take numbers not
    // used by the bodies, so the numbers in a test keep pointing at the dictionaries written
    // there.
    Object obj(int n) { return doc.objectByNumber(n); }
    // Counts places where `text` starts in the log. The search resumes one byte after the last
    // hit, so overlapping hits count too: "aa" is found twice in "aaa". Tests end their text with
    // a newline where a longer name could otherwise match.
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
};

// Parses the bodies as one PDF file, moves the document into the result and runs the stage on it
// there. The document stays alive with the result, so object handles taken later through obj()
// show the state the stage left behind.
StageRun runStage(const std::vector<std::string>& bodies) {
    auto parsed = PdfDocument::parseMemory("test", buildPdf(bodies));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message());
    StageRun r{std::move(*parsed), "", {}};
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call alone, so the log holds the lines of the stage
    // and nothing from parsing or from the test itself. The default options are used.
    r.status = processFonts(r.doc, ConversionOptions{}, run);
    r.log = ::testing::internal::GetCapturedStdout();
    return r;
}

// Refers to object 2 as the page tree, so the second body of each document built with it has to be
// the /Pages dictionary.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
// A page tree without pages. Fonts in documents built on it hang from no page, and the tests still
// expect them to be processed: the stage has to find them among the objects of the file.
const std::string kNoPages = "<< /Type /Pages /Kids [] /Count 0 >>";

// The written /Encoding is WinAnsiEncoding, alone or as the base of /Differences that name
// glyph-list or uniXXXX glyphs, and each width of codes 32..255 is that of the glyph the code
// selects in `program` (0 for a code without one).
void expectEncodingMatchesWidths(Object font, const std::string& program) {
    // An assertion that fails in here leaves this helper only; the calling test goes on with its
    // next statement.
    Object encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        EXPECT_EQ(encoding.getName(), "/WinAnsiEncoding");
    } else {
        ASSERT_TRUE(encoding.isDictionary());
        EXPECT_EQ(encoding.getKey("/BaseEncoding").getName(), "/WinAnsiEncoding");
        Object differences = encoding.getKey("/Differences");
        // /Differences mixes numbers and names: a number sets the code for the name after it, and
        // further names take the codes that follow. Only the names are of interest here, so the
        // numbers are skipped.
        for (int i = 0; i < differences.getArrayNItems(); ++i) {
            Object item = differences.getArrayItem(i);
            if (!item.isName()) continue;
            std::string name = item.getName().substr(1);
            EXPECT_TRUE(fonts::isGlyphListName(name) || name.starts_with("uni")) << name;
        }
    }
    // Works out the expected widths along the path a reader takes: code to glyph name through the
    // written /Encoding, name to character, character to glyph of `program`. An encoding and a
    // /Widths array that disagree are caught even if each looks plausible alone.
    fonts::CodeNames names =
        fonts::resolveCodeNames(font, fonts::baseEncodingNames(fonts::BaseEncoding::WinAnsi));
    CodeUnicodes unicodes{};
    for (int code = 32; code <= 255; ++code)
        unicodes[static_cast<size_t>(code - 32)] = fonts::unicodeForGlyphName(names[static_cast<size_t>(code)]);
    const SimpleFontWidths expected = computeSimpleFontWidths(program, unicodes);
    Object widths = font.getKey("/Widths");
    // /Widths starts at /FirstChar, the expected widths at code 32. With /FirstChar 1, code 65 is
    // item 64 of /Widths and entry 33 of `expected`. The assertion below keeps `code - first` from
    // going negative for the first codes.
    const int first = static_cast<int>(font.getKey("/FirstChar").getIntValue());
    ASSERT_LE(first, 32);
    for (int code = 32; code <= 255; ++code) {
        ASSERT_EQ(widths.getArrayItem(code - first).getIntValue(),
                  expected[static_cast<size_t>(code - 32)])
            << "code " << code;
    }
}

// Checks that font dictionary `font` now embeds catalogue file `file` as described for a
// replaced font.
void expectReplaced(StageRun& r, Object font, const std::string& baseFont,
                    const std::string& file) {
    // Several fonts are checked in a row by one test, so the trace adds the font name to any
    // failure reported from here or from the helper called at the end.
    SCOPED_TRACE(baseFont);
    ASSERT_TRUE(font.isDictionary());
    EXPECT_EQ(font.getKey("/Subtype").getName(), "/TrueType");
    EXPECT_EQ(font.getKey("/BaseFont").getName(), "/" + baseFont);
    // A replaced font covers 32 to 255 whatever range it had before, which makes 255 - 32 + 1 =
    // 224 widths. A font whose /Differences name a code below 32 starts lower, so it cannot be
    // checked with this helper; the Times-Roman case with code 1 calls expectEncodingMatchesWidths
    // directly.
    EXPECT_EQ(font.getKey("/FirstChar").getIntValue(), 32);
    EXPECT_EQ(font.getKey("/LastChar").getIntValue(), 255);
    Object widths = font.getKey("/Widths");
    ASSERT_TRUE(widths.isIndirect());
    EXPECT_EQ(widths.getArrayNItems(), 224);

    Object descriptor = font.getKey("/FontDescriptor");
    ASSERT_TRUE(descriptor.isIndirect());
    EXPECT_EQ(descriptor.getKeys().size(), 10u);
    EXPECT_EQ(descriptor.getKey("/FontName").getName(), "/" + baseFont);
    Object stream = descriptor.getKey("/FontFile2");
    ASSERT_TRUE(stream.isStream());
    // New objects in this order: font file stream, descriptor, widths.
    EXPECT_EQ(descriptor.getObjectID(), stream.getObjectID() + 1);
    // Traced with numbers: if the font file stream is object 12, the descriptor is 13 and the
    // widths are 14. Creating any other indirect object between these three, or changing their
    // order, breaks the two checks.
    EXPECT_EQ(widths.getObjectID(), stream.getObjectID() + 2);

    std::string program = catalogueFile(file);
    Object dict = stream.getDict();
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_EQ(dict.getKey("/Length1").getIntValue(), static_cast<long long>(program.size()));
    // The raw data is what is stored in the stream, before /Filter is undone. It is compared as a
    // plain bool because EXPECT_EQ would print both binary strings on a mismatch. Decoding is
    // checked separately below, so both the encoded form and the content are pinned.
    auto raw = stream.getRawStreamData();
    std::string encoded(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    EXPECT_TRUE(encoded == deflate(program)) << "not one zlib stream at the default level";
    auto decoded = r.doc.decodeStream(stream);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == program);

    FontMetrics m = parseFontMetrics(program);
    EXPECT_EQ(descriptor.getKey("/Ascent").getIntValue(), m.Ascent);
    expectEncodingMatchesWidths(font, program);
}

} // namespace

// The cases differ in how the font is described: a subset prefix, a program that cannot be read as
// Type 1, no descriptor, a style after a comma, a string as /BaseFont, a missing /Subtype. Each
// has to end in the same form, the one expectReplaced checks.
TEST(ProcessFonts, ReplacesNonEmbeddedFontsFromTheCatalogue) {
    StageRun r = runStage({
        kCatalog, kNoPages,
        // 3: subset-prefixed Type1 with an embedded Type 1 program only.
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /Encoding /WinAnsiEncoding "
        "/FontDescriptor 4 0 R /ToUnicode 6 0 R /Name /F1 >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica /FontFile 5 0 R /Flags 32 >>",
        streamBody("", "not really a type 1 program"), streamBody("", "cmap"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", // 7
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 65 /LastChar 65 "
        "/Widths [1] >>",                                             // 8
        "<< /Type /Font /Subtype /TrueType /BaseFont (Calibri) >>",   // 9
        "<< /Type /Font /Subtype /Type1 /BaseFont /XYZ+AB+Symbol /Encoding /WinAnsiEncoding >>",
        // 10 prefix rule
        "<< /Type /Font /BaseFont /Courier >>",                       // 11 no subtype
    });
    ASSERT_TRUE(r.status);
    expectReplaced(r, r.obj(3), "Helvetica", "arimo.ttf");
    // Entries that the replacement has no need to change stay: an /Encoding that already fits,
    // /ToUnicode still pointing at object 6, and /Name.
    EXPECT_EQ(r.obj(3).getKey("/Encoding").getName(), "/WinAnsiEncoding");
    EXPECT_EQ(r.obj(3).getKey("/ToUnicode").getObjectID(), 6);
    EXPECT_EQ(r.obj(3).getKey("/Name").getName(), "/F1");
    EXPECT_EQ(r.obj(4).getKey("/FontFile").getObjectID(), 5); // the former descriptor stays
    expectReplaced(r, r.obj(7), "Times-Roman", "tinos.ttf");
    // This font came with /FirstChar 65 and a single width of 1. Both are overwritten, since the
    // widths have to be those of the new program.
    expectReplaced(r, r.obj(8), "Arial,Bold", "arimob.ttf");
    expectReplaced(r, r.obj(9), "Calibri", "carlito.ttf");
    // Seventh byte "+": the first seven bytes go, whatever they are. Symbol read as WinAnsi shows
    // Latin text, which the symbol program lacks: the sans-serif font of its class stands in.
    expectReplaced(r, r.obj(10), "Symbol", "arimo.ttf");
    expectReplaced(r, r.obj(11), "Courier", "cousine.ttf");

    EXPECT_EQ(r.count("Analyzing and embedding fonts..."), 1u);
    for (const char* name : {"Helvetica", "Times-Roman", "Arial,Bold", "Calibri", "Symbol"}) {
        // The log gives the name without its subset prefix, so object 3, written as
        // ABCDEF+Helvetica, is reported as Helvetica. The newline at the end makes the whole name
        // match.
        EXPECT_EQ(r.count(std::string("Replacing font: ") + name + "\n"), 1u) << name;
    }
    EXPECT_EQ(r.count("[WARNING] Font Symbol shows characters that LumenaraSymbol-Regular.ttf "
                      "lacks: replaced by arimo.ttf, the closest by class\n"),
              1u);
    // Taken with the check above, this says that the Symbol font is the only one that causes a
    // warning; the others have a font of their own in the catalogue.
    EXPECT_EQ(r.count("[WARNING]"), 1u);
}

TEST(ProcessFonts, DictionariesOfOneFontEachGetTheirOwnStreamOfIt) {
    // The document keeps one copy of a catalogue file however many dictionaries embed it; each
    // dictionary still has its own stream object, written out in full, and other fonts keep
    // their own data.
    StageRun r = runStage({
        kCatalog,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R "
        "/F2 5 0 R /F3 6 0 R /F4 7 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", // 4
        "<< /Type /Font /Subtype /Type1 /BaseFont /Arial >>",     // 5
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",   // 6
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", // 7
    });
    ASSERT_TRUE(r.status);
    expectReplaced(r, r.obj(4), "Helvetica", "arimo.ttf");
    expectReplaced(r, r.obj(5), "Arial", "arimo.ttf");
    expectReplaced(r, r.obj(6), "Courier", "cousine.ttf");
    expectReplaced(r, r.obj(7), "Helvetica", "arimo.ttf");

    // The streams are checked again after a round trip through the written file, because sharing
    // one copy of the data in memory must not merge or empty streams on the way out. The fonts
    // hang from a page here so that the written file has a path to them.
    auto written = r.doc.writeToMemory();
    ASSERT_TRUE(written);
    auto reread = PdfDocument::parseMemory("written", *written);
    ASSERT_TRUE(reread);
    std::map<std::string, int> programs; // catalogue file -> streams holding it
    // Object numbers may differ in the written file, so streams are recognised by their content
    // instead. /Length1 picks out the font programs; other streams are passed over.
    for (Object& o : reread->allObjects()) {
        if (!o.isStream() || !o.getDict().hasKey("/Length1")) continue;
        auto decoded = reread->decodeStream(o);
        ASSERT_TRUE(decoded);
        for (const char* file : {"arimo.ttf", "cousine.ttf"})
            if (*decoded == catalogueFile(file)) ++programs[file];
    }
    // Objects 4, 5 and 7 use arimo.ttf and object 6 uses cousine.ttf, hence three and one. Sharing
    // a stream object between two dictionaries would lower the first number.
    EXPECT_EQ(programs, (std::map<std::string, int>{{"arimo.ttf", 3}, {"cousine.ttf", 1}}));
}

// A font without /Encoding has the built-in encoding of its own program, and that is lost once the
// program is replaced. The stage has to write the old meaning of the codes into /Encoding,
// otherwise they would be read as WinAnsi and show other characters.
TEST(ProcessFonts, BuiltInEncodingsAreWrittenOutThroughTheCharacters) {
    StageRun r = runStage({
        kCatalog, kNoPages,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",                // 3
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Symbol,Bold >>", // 4
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",          // 5
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",             // 6
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
        "/MacRomanEncoding /Differences [1 /alpha 65 /a1] >> >>", // 7
    });
    ASSERT_TRUE(r.status) << r.status.error().message();
    // Resolves one code through the written /Encoding. WinAnsi is the base because that is the
    // base the stage writes; codes that meant something else before have to appear in
    // /Differences.
    auto nameAt = [](Object font, int code) {
        fonts::CodeNames names =
            fonts::resolveCodeNames(font, fonts::baseEncodingNames(fonts::BaseEncoding::WinAnsi));
        return names[static_cast<size_t>(code)];
    };
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        Object font = r.obj(n);
        EXPECT_EQ(font.getKey("/Subtype").getName(), "/TrueType");
        expectEncodingMatchesWidths(font, catalogueFile("LumenaraSymbol-Regular.ttf"));
        EXPECT_EQ(nameAt(font, 'a'), "alpha");
        EXPECT_EQ(nameAt(font, 0xB3), "greaterequal");
        // The symbol program keeps the Symbol font's advance widths (alpha 631, space 250).
        EXPECT_EQ(font.getKey("/Widths").getArrayItem('a' - 32).getIntValue(), 631);
        EXPECT_EQ(font.getKey("/Widths").getArrayItem(0).getIntValue(), 250);
        EXPECT_FALSE(font.hasKey("/ToUnicode")); // glyph-list names tell the text
    }
    // Dingbats are named by character, with the widths of ZapfDingbats (a1: 974), and get a
    // /ToUnicode since their own names are outside the glyph list.
    Object dingbats = r.obj(5);
    expectEncodingMatchesWidths(dingbats, catalogueFile("LumenaraDingbats-Regular.ttf"));
    EXPECT_EQ(nameAt(dingbats, 0x21), "uni2701");
    EXPECT_EQ(nameAt(dingbats, 0x34), "uni2714");
    EXPECT_EQ(dingbats.getKey("/Widths").getArrayItem(0x21 - 32).getIntValue(), 974);
    ASSERT_TRUE(dingbats.getKey("/ToUnicode").isStream());
    auto cmap = r.doc.decodeStream(dingbats.getKey("/ToUnicode"));
    ASSERT_TRUE(cmap);
    // The line of the CMap that turns code 0x21 into U+2701, the same character that the glyph
    // name uni2701 gives for this code.
    EXPECT_NE(cmap->find("<21> <2701>"), std::string::npos);
    // Helvetica without /Encoding means StandardEncoding: quoteright, fi and AE stay themselves.
    Object helvetica = r.obj(6);
    expectEncodingMatchesWidths(helvetica, catalogueFile("arimo.ttf"));
    // These codes tell the two encodings apart. In WinAnsi, 0x27 is quotesingle, 0xAE registered
    // and 0xE1 aacute, so the names below can only come from differences written for
    // StandardEncoding. 'A' is the same in both.
    EXPECT_EQ(nameAt(helvetica, 0x27), "quoteright");
    EXPECT_EQ(nameAt(helvetica, 0xAE), "fi");
    EXPECT_EQ(nameAt(helvetica, 0xE1), "AE");
    EXPECT_EQ(nameAt(helvetica, 'A'), "A");
    // MacRoman with differences, a control code included: FirstChar goes down to it.
    Object times = r.obj(7);
    expectEncodingMatchesWidths(times, catalogueFile("tinos.ttf"));
    // /Differences starts at code 1, so /Widths starts there too and its item 0 belongs to code 1,
    // the alpha. A width above 0 shows that the glyph was found in tinos.ttf.
    EXPECT_EQ(times.getKey("/FirstChar").getIntValue(), 1);
    EXPECT_EQ(nameAt(times, 1), "alpha");
    // 0x8E is eacute in MacRoman but Zcaron in WinAnsi: the old base encoding has been carried
    // over into the differences.
    EXPECT_EQ(nameAt(times, 0x8E), "eacute");
    EXPECT_GT(times.getKey("/Widths").getArrayItem(0).getIntValue(), 0);
    EXPECT_EQ(r.count("[WARNING]"), 0u);
}

TEST(ProcessFonts, EmbeddedAndType3FontsAreLeftAlone) {
    const std::vector<std::string> bodies = {
        kCatalog,
        kNoPages,
        "<< /Type /Font /Subtype /Type3 /BaseFont /Helvetica /FontMatrix [1 0 0 1 0 0] >>", // 3
        "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] >>", // 4 no BaseFont
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontFile2 7 0 R >>", // 6
        streamBody("", "program"),                      // 7
        "<< /Type /Font /Subtype /Type1C /BaseFont /Arial /FontDescriptor 9 0 R >>",
        "<< /Type /FontDescriptor /FontFile3 7 0 R >>", // 9
        "<< /Subtype /Type1 /BaseFont /Helvetica >>",   // 10 no /Type
        // 11: an embedded Type 1 program with a glyph of its own name: kept.
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor 12 0 R >>",
        "<< /Type /FontDescriptor /FontFile 13 0 R >>",
        streamBody("/Length1 80", "/Encoding 256 array\ndup 65 /g65 put\ndup 66 /B put\nreadonly "
                                  "def\ncurrentfile eexec\n"),
    };
    // A second document parsed from the same bytes and never given to the stage, as the state to
    // compare with.
    auto before = PdfDocument::parseMemory("before", buildPdf(bodies));
    ASSERT_TRUE(before);
    int sizeBefore = before->tableSize();
    StageRun r = runStage(bodies);
    ASSERT_TRUE(r.status) << r.status.error().message();
    // Replacing a font adds at least a stream, a descriptor and a widths array. An unchanged table
    // size shows that none was created for any of these fonts.
    EXPECT_EQ(r.doc.tableSize(), sizeBefore);
    for (int n : {3, 4, 5, 8, 10, 11}) {
        EXPECT_EQ(r.obj(n).unparse(), before->objectByNumber(n).unparse()) << n;
    }
    // Objects 5 and 8 count as embedded through /FontFile2 and /FontFile3. Object 11 has a Type 1
    // program whose encoding names g65 and B: arimo.ttf has a B but nothing called g65, hence
    // "lacks 1". The first test of this stage shows the opposite case, where an unreadable Type 1
    // program is replaced.
    for (const char* line : {"Font already embedded, skipping: ABCDEF+Arial\n",
                             "Font already embedded, skipping: Arial\n",
                             "Keeping the embedded Type 1 program of Helvetica: arimo.ttf lacks 1 "
                             "of its glyphs\n"})
        EXPECT_EQ(r.count(line), 1u) << line;
    EXPECT_EQ(r.count("[WARNING]"), 0u);
}

TEST(ProcessFonts, UnknownNamesTakeTheCatalogueFontOfTheirClass) {
    StageRun r = runStage({
        kCatalog, kNoPages,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>",         // 3
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-BoldOblique >>",       // 4
        "<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPS-BlackMT >>", // 5
        "<< /Type /Font /Subtype /TrueType /BaseFont /NotoSans >>",               // 6
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Frutiger "
        "/FontDescriptor 8 0 R >>",                                               // 7
        "<< /Type /FontDescriptor /Flags 34 /FontWeight 700 /ItalicAngle -12 >>", // 8 serif
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ >>",                   // 9 7 bytes
        "<< /Type /Font /Subtype /TrueType /BaseFont /Lucida-Console-Semibold >>", // 10
    });
    ASSERT_TRUE(r.status) << r.status.error().message();
    // Style words in the name choose the variant: Oblique gives arimoi.ttf, BoldOblique
    // cousinebi.ttf, Black and Semibold a bold file. For object 7 the name says nothing and the
    // descriptor decides: flags 34 = 32 + 2 include the serif bit, weight 700 makes it bold and
    // the angle of -12 italic, so tinosbi.ttf. Without any hint, as with NotoSans, it is
    // arimo.ttf.
    const std::pair<int, const char*> expected[] = {
        {3, "arimoi.ttf"},  {4, "cousinebi.ttf"}, {5, "tinosb.ttf"},   {6, "arimo.ttf"},
        {7, "tinosbi.ttf"}, {9, "arimo.ttf"},     {10, "cousineb.ttf"}};
    for (const auto& [n, file] : expected) {
        // The name is read back from the processed dictionary, without its slash. The /FontName of
        // the new descriptor and the text of the warning both have to agree with it.
        std::string name = r.obj(n).getKey("/BaseFont").getName().substr(1);
        expectReplaced(r, r.obj(n), name, file);
        EXPECT_EQ(r.count("[WARNING] Font " + name + " is not in the catalogue: replaced by " +
                          file + ", the closest by class\n"),
                  1u)
            << name;
    }
}

// Each document has its font as object 3, the third body, which is why the messages and the trace
// refer to that one. Cases with a null message mark the border: odd fonts that must still be
// accepted.
TEST(ProcessFonts, FontsThatCannotBeEmbeddedFailTheStage) {
    const struct {
        std::vector<std::string> bodies;
        const char* message; // nullptr: the stage succeeds
    } cases[] = {
        // A pictograph font that no text uses has no picture to lack (the codes it shows are
        // checked in font_programs_test.cpp).
        {{kCatalog, kNoPages,
          "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings3 /FirstChar 65 /LastChar 65 "
          "/Widths [1000] >>"},
         nullptr},
        {{kCatalog, kNoPages, "<< /Type /Font /Subtype /TrueType /FontDescriptor 4 0 R >>",
          "<< /Type /FontDescriptor /Flags 32 >>"},
         "font object 3 is not embedded: BaseFont not found"},
        {{kCatalog, kNoPages, "<< /Type /Font /Subtype /Type1 /BaseFont 4 0 R >>", "42"},
         "font object 3 is not embedded: unable to dereference BaseFont: "},
        // Names that say nothing next to standard codes that still have glyphs: embedded.
        {{kCatalog, kNoPages,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Custom /Encoding << /Differences [0 /g1 "
          "/g2] /BaseEncoding /StandardEncoding >> >>"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bodies[2]);
        StageRun r = runStage(c.bodies);
        if (!c.message) {
            EXPECT_TRUE(r.status);
            continue;
        }
        ASSERT_FALSE(r.status);
        // Only the start of the message is fixed, so detail may follow it, as after "unable to
        // dereference BaseFont: ". There, /BaseFont leads to the number 42 instead of a name.
        EXPECT_TRUE(r.status.error().message().starts_with(c.message))
            << r.status.error().message();
        // The failure is also reported in the log, once, with the object number, so that a user
        // can tell which font stopped the conversion.
        EXPECT_EQ(r.count("[WARNING] Unable to embed font object 3: "), 1u);
    }
}

// The clean-up before replacement depends on /Type being there, even if it is empty. Object 3 has
// an empty /Type and a /Subtype, object 6 an empty /Type alone, and object 7 no /Type at all;
// objects 9 and 10 are a font that is already embedded.
TEST(ProcessFonts, FirstPassTypesFontsDropsCIDSetAndConvertsStringNames) {
    StageRun r = runStage({
        kCatalog, kNoPages,
        "<< /Type / /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 4 0 R >>", // 3
        "<< /Type /FontDescriptor /CIDSet 5 0 R /Flags 32 >>",                      // 4
        streamBody("", "cidset"),                                                   // 5
        "<< /Type / /BaseFont (Garamond) >>", // 6 empty type, no subtype
        "<< /Subtype /Type1 /BaseFont (Helvetica) /FontDescriptor 8 0 R >>", // 7 no /Type
        "<< /Type /FontDescriptor /CIDSet 5 0 R >>",                         // 8
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor 10 0 R >>",
        "<< /Type /FontDescriptor /FontFile2 11 0 R /CIDSet 5 0 R >>", // 10
        streamBody("", "program"),                                     // 11
    });
    ASSERT_TRUE(r.status);
    expectReplaced(r, r.obj(3), "Helvetica", "arimo.ttf");
    EXPECT_EQ(r.obj(3).getKey("/Type").getName(), "/Font");
    // Object 4 is the former descriptor, which font 3 no longer uses after its replacement.
    // /CIDSet is gone from it all the same.
    EXPECT_FALSE(r.obj(4).hasKey("/CIDSet"));
    // Empty /Type without /Subtype: the string becomes a name, /Type stays empty, not replaced.
    EXPECT_EQ(r.obj(6).getKey("/Type").getName(), "/");
    EXPECT_EQ(r.obj(6).getKey("/BaseFont").getName(), "/Garamond");
    EXPECT_FALSE(r.obj(6).hasKey("/FontDescriptor"));
    // Without /Type nothing is touched.
    EXPECT_TRUE(r.obj(7).getKey("/BaseFont").isString());
    // Descriptor 8 is reached only through font 7, which has no /Type, so it keeps its /CIDSet.
    EXPECT_TRUE(r.obj(8).hasKey("/CIDSet"));
    // Embedded fonts lose /CIDSet too.
    EXPECT_FALSE(r.obj(10).hasKey("/CIDSet"));
}

TEST(ProcessFonts, EmbeddedTrueTypeCIDFontGetsIdentityMapAndCheckedWidths) {
    std::string arimo = catalogueFile("arimo.ttf");
    auto advances = readHmtxAdvances(arimo);
    ASSERT_TRUE(advances);
    // Widths in a PDF are in thousandths of the em, advances in the units of the font. The
    // division drops the fraction: an advance of 1536 at 2048 units per em gives 750. The /W
    // arrays below are built around this value to lie just inside or outside the tolerance.
    long long glyph0 = advances->advances[0] * 1000LL / advances->unitsPerEm;
    auto type0 = [](int descendant) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Arimo /Encoding /Identity-H "
               "/DescendantFonts [" +
               std::to_string(descendant) + " 0 R] >>";
    };
    // The CIDFonts 4, 8 and 10 share descriptor 5 and so the same program. They differ only in
    // `extra`, which carries their /W and /CIDToGIDMap.
    auto cidFont = [](int descriptor, const std::string& extra) {
        return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Arimo /CIDSystemInfo "
               "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
               std::to_string(descriptor) + " 0 R /DW 1000 " + extra + " >>";
    };
    StageRun r = runStage({
        kCatalog, kNoPages,
        type0(4),                                                               // 3
        cidFont(5, "/W [0 [" + std::to_string(glyph0 + 1) + "] 5 [1]]"),        // 4 consistent
        "<< /Type /FontDescriptor /FontName /ABCDEF+Arimo /FontFile2 6 0 R >>", // 5
        streamBody("/Filter /FlateDecode", deflate(arimo)),                     // 6
        type0(8),                                                               // 7
        cidFont(5, "/W [0 [" + std::to_string(glyph0 + 2) + "]] /CIDToGIDMap 9 0 R"), // 8 off by 2
        streamBody("", "map"),                                                        // 9
        cidFont(5, "/CIDToGIDMap /Other"),                                            // 10 no W
    });
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.obj(4).getKey("/CIDToGIDMap").getName(), "/Identity");
    // The width given for CID 0 is one more than that of the program, which is accepted as
    // rounding. The four items are those written above: 0, an array, 5, an array. Object 8 is off
    // by 2, and its /W is rebuilt.
    EXPECT_EQ(r.obj(4).getKey("/W").getArrayNItems(), 4); // unchanged
    EXPECT_EQ(r.obj(8).getKey("/CIDToGIDMap").getObjectID(), 9);
    // Its map sends every CID past the program or to glyph 0: all are drawn as .notdef, one run
    // of .notdef's width.
    EXPECT_EQ(r.obj(8).getKey("/W").getArrayNItems(), 2);
    // The map stream holds the three bytes "map". CID 0 reads 'm' and 'a' as 0x6D61 = 28001, far
    // past the 3298 glyphs of the program, and the later CIDs have no full pair of bytes. The two
    // items of /W are the first CID and one array with 3298 equal widths; the lines below look at
    // its first and last.
    EXPECT_EQ(r.obj(8).getKey("/W").getArrayItem(1).getArrayNItems(), 3298);
    EXPECT_EQ(r.obj(8).getKey("/W").getArrayItem(1).getArrayItem(0).getIntValue(), glyph0);
    EXPECT_EQ(r.obj(8).getKey("/W").getArrayItem(1).getArrayItem(3297).getIntValue(), glyph0);
    EXPECT_EQ(r.obj(10).getKey("/CIDToGIDMap").getName(), "/Identity");
    // Without a /W the array is written from the program: 2 * 3298 items, a CID and its widths for
    // each glyph, where the uniform case above needs only a single run.
    EXPECT_EQ(r.obj(10).getKey("/W").getArrayNItems(), 2 * 3298);
    for (int n : {4, 8, 10}) {
        EXPECT_EQ(r.obj(n).getKey("/Subtype").getName(), "/CIDFontType2");
        EXPECT_EQ(r.obj(n).getKey("/DW").getIntValue(), 1000);
    }
    EXPECT_EQ(r.obj(3).getKey("/Subtype").getName(), "/Type0");
    // Five dictionaries carry this /BaseFont, the two /Type0 fonts included, but the line appears
    // three times, as many as there are CIDFonts.
    EXPECT_EQ(r.count("Font already embedded, skipping: ABCDEF+Arimo\n"), 3u);
    EXPECT_EQ(r.count("Replacing font"), 0u);
    EXPECT_EQ(r.count("Removing broken"), 0u);
}

TEST(ProcessFonts, CompositeFontsWithoutProgramAreRebuiltOnTheCjkFont) {
    StageRun r = runStage({
        kCatalog,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 4 0 R /B 7 0 R /C 9 0 R >> >> >>",
        // 4: Identity-H over Adobe-Japan1 without /ToUnicode: CID 843 is U+3042 (hiragana a).
        "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H "
        "/DescendantFonts [5 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /FontDescriptor 6 0 R "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>",
        "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >>",
        // 7: a Unicode CMap becomes Identity-H over the same codes.
        "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /UniGB-UCS2-H "
        "/DescendantFonts [8 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> >>",
        // 9: Identity-H with its own /ToUnicode: code 0005 is U+D55C (Hangul), for the Korean font.
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
        "[10 0 R] /ToUnicode 11 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (X) "
        "/Ordering (Y) /Supplement 0 >> >>",
        streamBody("", "1 beginbfchar\n<0005> <D55C>\nendbfchar\n"),
    });
    ASSERT_TRUE(r.status) << r.status.error().message();
    // Looks up a CID in the /CIDToGIDMap stream, which holds two bytes for each CID, high byte
    // first: CID 843 is at bytes 1686 and 1687. A CID beyond the end of the map gives 0, the glyph
    // shown for missing characters.
    auto gidOf = [&](Object cidFont, std::uint32_t cid) {
        auto map = r.doc.decodeStream(cidFont.getKey("/CIDToGIDMap"));
        EXPECT_TRUE(map);
        if (!map || map->size() < 2 * cid + 2) return 0u;
        // The casts to unsigned char keep bytes from 0x80 up from turning negative where char is
        // signed. The outer cast gives both return statements the same type, which the lambda
        // needs to deduce one.
        return static_cast<unsigned>(static_cast<unsigned char>((*map)[2 * cid]) << 8 |
                                     static_cast<unsigned char>((*map)[2 * cid + 1]));
    };
    // Each row ties a CID to the character it must show. For the second font the CID is the code
    // itself, 0x4E2D, because its UCS-2 codes are Unicode values and Identity-H passes them on
    // unchanged.
    const struct {
        int type0, cidFont;
        std::uint32_t cid;
        char32_t unicode;
        const char* program;
    } cases[] = {{4, 5, 843, 0x3042, "DroidSansFallbackFull.ttf"},
                 {7, 8, 0x4E2D, 0x4E2D, "DroidSansFallbackFull.ttf"},
                 {9, 10, 5, 0xD55C, "NanumGothic.ttf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type0);
        Object cidFont = r.obj(c.cidFont);
        EXPECT_EQ(r.obj(c.type0).getKey("/Encoding").getName(), "/Identity-H");
        EXPECT_EQ(cidFont.getKey("/Subtype").getName(), "/CIDFontType2");
        Object file = cidFont.getKey("/FontDescriptor").getKey("/FontFile2");
        ASSERT_TRUE(file.isStream());
        auto decoded = r.doc.decodeStream(file);
        ASSERT_TRUE(decoded);
        const std::string program = catalogueFile(c.program);
        EXPECT_TRUE(*decoded == program);
        // The expected glyph comes straight from the program's own character lookup, independently
        // of the map. It must not be 0: gidOf also returns 0 when the map is too short, and two
        // zeros would compare as equal.
        const std::uint32_t glyph = fonts::FontGlyphs(program).glyphFor(c.unicode);
        ASSERT_NE(glyph, 0u);
        EXPECT_EQ(gidOf(cidFont, c.cid), glyph);
        EXPECT_TRUE(cidFont.getKey("/W").isArray());
    }
    // The page keeps every font; the UCS-2 font reads its text through a new /ToUnicode.
    EXPECT_EQ(r.obj(3).getKey("/Resources").getKey("/Font").getKeys().size(), 3u);
    EXPECT_TRUE(r.obj(7).getKey("/ToUnicode").isStream());
    // The CIDs are no longer those of the GB1 collection but the former character codes, so the
    // collection named in the CIDFont has to change with them.
    EXPECT_EQ(r.obj(8).getKey("/CIDSystemInfo").getKey("/Ordering").getStringValue(), "Identity");
    EXPECT_EQ(r.count("Removing broken"), 0u);
    EXPECT_TRUE(r.doc.writeToMemory());
}

// Without a way from codes to characters, no glyph of another font can be chosen, and the stage
// has to fail instead of showing wrong text. The third font lacks both an /Encoding and a
// descendant.
TEST(ProcessFonts, CompositeFontsWithoutKnownCharactersFailNamingTheFont) {
    const std::vector<std::string> type0s = {
        // Identity-H over a collection without table and without /ToUnicode.
        "<< /Type /Font /Subtype /Type0 /BaseFont /Odd /Encoding /Identity-H "
        "/DescendantFonts [4 0 R] >>",
        // A CMap of another byte encoding.
        "<< /Type /Font /Subtype /Type0 /BaseFont /Odd /Encoding /90ms-RKSJ-H "
        "/DescendantFonts [4 0 R] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Odd /DescendantFonts [] >>",
    };
    for (const auto& type0 : type0s) {
        SCOPED_TRACE(type0);
        StageRun r = runStage({kCatalog, kNoPages, type0,
                               "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Odd "
                               "/CIDSystemInfo << /Registry (X) /Ordering (Y) /Supplement 0 >> >>"});
        ASSERT_FALSE(r.status);
        EXPECT_TRUE(r.status.error().message().starts_with("composite font Odd cannot be embedded: "))
            << r.status.error().message();
    }
}

TEST(ProcessFonts, EachReplacedFontGetsItsOwnObjects) {
    StageRun r = runStage({
        kCatalog,
        kNoPages,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT >>",
    });
    ASSERT_TRUE(r.status);
    std::set<int> streams;
    for (int n : {3, 4, 5}) {
        expectReplaced(r, r.obj(n), r.obj(n).getKey("/BaseFont").getName().substr(1), "arimo.ttf");
        // The set drops duplicates, so a stream shared by two of the fonts would leave fewer than
        // three numbers. The names Helvetica, Arial and ArialMT lead to the same catalogue file,
        // which is where sharing would be tempting.
        streams.insert(r.obj(n).getKey("/FontDescriptor").getKey("/FontFile2").getObjectID());
    }
    EXPECT_EQ(streams.size(), 3u);
}

TEST(ProcessFonts, DocumentWithoutFontsOrSetUp) {
    const std::vector<std::string> bodies = {kCatalog, kNoPages, "<< /Type /Annot >>"};
    StageRun r = runStage(bodies);
    ASSERT_TRUE(r.status);
    // Only the end of the line is compared, so whatever comes before the message is left open. The
    // newline count below makes sure it is the only line printed.
    EXPECT_TRUE(r.log.ends_with(" Analyzing and embedding fonts...\n"));
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), '\n'), 1);

    // Moving the document out leaves r.doc without one, which is a simple way to reach the stage's
    // check for a document that was not set up. It must return an error there and not touch any
    // object.
    PdfDocument moved = std::move(r.doc); // the moved-from document was never set up
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    auto status = processFonts(r.doc, ConversionOptions{}, run);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "optimization context not initialized");
}

// Values are written as they stand in the file. In the document below, object 3 is a stream, 4 a
// dictionary, 5 the name /Identity and 6 the font; there is no object 99. Only a stream or a
// direct /Identity may stay, so even a reference to the right name, "5 0 R", is replaced by the
// name itself.
TEST(EnsureCIDToGIDMap, KeepsIdentityAndStreamsOnly) {
    struct Case {
        std::string value; // "" for absent
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "/Identity"},      {"/Identity", "/Identity"}, {"/Other", "/Identity"},
        {"3 0 R", "3 0 R"},     {"4 0 R", "/Identity"},     {"99 0 R", "/Identity"},
        {"[1 2]", "/Identity"}, {"5 0 R", "/Identity"},
    };
    for (const auto& c : cases) {
        std::string font = "<< /Type /Font /Subtype /CIDFontType2";
        if (!c.value.empty()) font += " /CIDToGIDMap " + c.value;
        font += " >>";
        auto doc = PdfDocument::parseMemory(
            "t",
            buildPdf({kCatalog, kNoPages, streamBody("", "map"), "<< /A 1 >>", "/Identity", font}));
        ASSERT_TRUE(doc);
        Object dict = doc->objectByNumber(6);
        ensureCIDToGIDMap(*doc, dict);
        // A kept stream is printed as its reference, "3 0 R", so this also shows that the entry
        // still points to the same object and was not copied.
        EXPECT_EQ(dict.getKey("/CIDToGIDMap").unparse(), c.expected) << c.value;
    }
}

TEST(CreateFontStream, StoresTheWholeFileAsOneDefaultLevelZlibStream) {
    auto doc = PdfDocument::parseMemory("t", buildPdf({kCatalog, kNoPages}));
    ASSERT_TRUE(doc);
    // The second input is no font at all: the function stores the bytes it is given without
    // reading them as a font program.
    for (std::string_view bytes :
         {*assets::GetFont("Tinos"), std::string_view("not a catalogue file")}) {
        auto stream = createFontStream(*doc, bytes);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->getDict().getKey("/Length1").getIntValue(),
                  static_cast<long long>(bytes.size()));
        auto raw = stream->getRawStreamData();
        std::string encoded(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        EXPECT_TRUE(encoded == deflate(bytes));
        // /Length counts the compressed bytes in the file and /Length1 the bytes of the font
        // program after decoding. Mixing them up would make the program unreadable.
        EXPECT_EQ(stream->getDict().getKey("/Length").getIntValue(),
                  static_cast<long long>(encoded.size()));
    }
}

TEST(ProcessFonts, WrittenFileKeepsTheFontProgramAsEncoded) {
    StageRun r = runStage({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 4 0 R >> >> >>",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>"});
    ASSERT_TRUE(r.status);
    auto written = r.doc.writeToMemory();
    ASSERT_TRUE(written);
    auto reread = PdfDocument::parseMemory("out", *written);
    ASSERT_TRUE(reread);
    std::string program = catalogueFile("cousineb.ttf");
    // Counts the font streams so that the test cannot pass with a loop that met none. There is one
    // font in the document, so one stream is expected.
    int found = 0;
    for (Object& o : reread->allObjects()) {
        if (!o.isStream() || !o.getDict().hasKey("/Length1")) continue;
        ++found;
        auto raw = o.getRawStreamData();
        // Compares the bytes as stored in the written file: writing must pass on the compressed
        // data as it is and not compress it again with other settings.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()) ==
                    deflate(program));
        EXPECT_EQ(o.getDict().getKey("/Length1").getIntValue(),
                  static_cast<long long>(program.size()));
    }
    EXPECT_EQ(found, 1);
}

// Ghostscript output with font embedding off: real non-embedded standard fonts with the
// descriptors and encodings that producer writes. Skipped where Ghostscript is not installed.
TEST(ProcessFonts, GhostscriptOutputWithoutEmbeddedFonts) {
    if (!nuvra::testing::haveTool("ps2pdf")) GTEST_SKIP() << "no ps2pdf";
    nuvra::testing::TempDir dir;
    nuvra::testing::writeFile(
        dir.file("in.ps"), "%!PS\n"
                           "/Helvetica findfont 12 scalefont setfont 72 700 moveto (Sans) show\n"
                           "/Times-Bold findfont 12 scalefont setfont 72 680 moveto (Serif) show\n"
                           "/Courier findfont 12 scalefont setfont 72 660 moveto (Mono) show\n"
                           "/Symbol findfont 12 scalefont setfont 72 640 moveto (abc) show\n"
                           "/Helvetica-Oblique findfont 12 scalefont setfont 72 620 moveto (O) "
                           "show\nshowpage\n");
    // The output of the tool is discarded to keep it out of the test's own; its exit status alone
    // tells whether the input file for the next step was made.
    std::string command = "ps2pdf -dEmbedAllFonts=false " + dir.file("in.ps").string() + " " +
                          dir.file("in.pdf").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto doc = PdfDocument::parseMemory("gs", nuvra::testing::readFile(dir.file("in.pdf")));
    ASSERT_TRUE(doc);
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(processFonts(*doc, ConversionOptions{}, run));
    std::string log = ::testing::internal::GetCapturedStdout();

    std::map<std::string, std::string> programs; // BaseFont -> catalogue file or "none"
    for (Object& o : doc->allObjects()) {
        if (!o.isDictionary() || !o.getKey("/Type").isNameAndEquals("/Font")) continue;
        Object file = o.getKey("/FontDescriptor").getKey("/FontFile2");
        std::string name = o.getKey("/BaseFont").getName().substr(1);
        // Starts as "none" and is overwritten only if the font has a /FontFile2 stream. A font
        // that was passed over therefore appears in the result under its name instead of missing
        // from it.
        programs[name] = "none";
        if (!file.isStream()) continue;
        auto decoded = doc->decodeStream(file);
        ASSERT_TRUE(decoded);
        // Identifies the program by its bytes, not by any name in the document. Data that matches
        // no catalogue file stays a null pointer and is reported as "unknown".
        const assets::CatalogueFont* font = nullptr;
        for (size_t i = 0; i < assets::kFontSetSize; ++i) {
            if (assets::fontSet()[i].bytes == *decoded) font = &assets::fontSet()[i];
        }
        programs[name] = font ? std::string(font->fileName) : "unknown";
    }
    // The whole map is compared, so a font too many or too few fails just as a wrong file does.
    // Symbol keeps a symbol font here, since its codes are read with the built-in encoding.
    EXPECT_EQ(programs,
              (std::map<std::string, std::string>{{"Helvetica", "arimo.ttf"},
                                                  {"Times-Bold", "tinosb.ttf"},
                                                  {"Courier", "cousine.ttf"},
                                                  {"Symbol", "LumenaraSymbol-Regular.ttf"},
                                                  {"Helvetica-Oblique", "arimoi.ttf"}}));
    EXPECT_EQ(log.find("[WARNING] Unable to embed font object "), std::string::npos);
    EXPECT_TRUE(doc->writeToMemory());
}
