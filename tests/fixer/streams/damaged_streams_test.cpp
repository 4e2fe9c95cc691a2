// Damaged and LZW-compressed streams, and foreign trailer entries: each generated input either
// converts to an output that qpdf --check and the PDF/A validator accept, drawing what poppler
// draws for the input, or is refused with a clear message and no file.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "fixer/streams/content_salvage.h"
#include "fixer/streams/lzw.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"
#include "support/tools.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// LZW as PDF writers produce it (EarlyChange 1), written here to make the fixtures.
std::string lzwEncode(std::string_view in) {
    std::string out;
    // `bits` is a shift register whose lowest `count` bits are still unwritten. At most 7 stay
    // behind between codes, so with a 12-bit code no more than 19 of the 32 are in use, and older
    // bits may fall off the top.
    std::uint32_t bits = 0;
    int count = 0, width = 9;
    // Packs codes with the highest bit first. The clear code 256 at width 9 is 100000000: it gives
    // the byte 0x80 and leaves one zero bit waiting for the next code.
    auto put = [&](int code) {
        bits = (bits << width) | static_cast<std::uint32_t>(code);
        count += width;
        while (count >= 8) {
            out += static_cast<char>((bits >> (count - 8)) & 0xFF);
            count -= 8;
        }
    };
    std::map<std::string, int> table;
    // Codes 0 to 255 stand for single bytes, 256 clears the table and 257 ends the data, so 258 is
    // the first free one.
    int next = 258;
    auto reset = [&] {
        table.clear();
        next = 258;
        width = 9;
    };
    // A single byte is its own code; the unsigned cast keeps bytes above 127 from turning
    // negative. Anything longer must already be in the table, which holds because `w` only grows
    // into strings found there.
    auto codeOf = [&](const std::string& s) {
        return s.size() == 1 ? static_cast<unsigned char>(s[0]) : table.at(s);
    };
    // The data opens with a clear code, so a reader starts with an empty table at width 9.
    put(256);
    std::string w;
    for (char c : in) {
        std::string wc = w + c;
        // Extends `w` as long as the longer string is known. The size test matters for the first
        // byte only, when `w` is still empty. For "abab" the codes between clear and end are 97,
        // 98 and 258, the last being the entry made for "ab".
        if (wc.size() == 1 || table.count(wc)) {
            w = wc;
            continue;
        }
        put(codeOf(w));
        table[wc] = next++;
        // The reader's table is one entry behind; its width grows one code early.
        const int size = next - 1 + 1;
        // `size` equals `next`. When entry 511 has been added, `next` is 512 and the following
        // code is written with 10 bits, although 511 itself would still fit in 9.
        width = size >= 2048 ? 12 : size >= 1024 ? 11 : size >= 512 ? 10 : 9;
        // Clears before the table outgrows 12 bits; the last entry made is 4093. The clear code
        // has to go out before reset, because the reader still expects the old width. `w` becomes
        // a single byte right after, so it needs nothing from the emptied table.
        if (next == 4094) {
            put(256);
            reset();
        }
        w = std::string(1, c);
    }
    // Writes the string still pending when the input ends. Only empty input leaves none, and the
    // result is then just the clear and end codes.
    if (!w.empty()) put(codeOf(w));
    put(257);
    // Moves the last 1 to 7 bits to the top of a final byte and fills the rest with zeros.
    if (count > 0) out += static_cast<char>((bits << (8 - count)) & 0xFF);
    return out;
}

// Run-length coding with literal runs only.
std::string runLength(const std::string& data) {
    std::string out;
    // Each run is a length byte of n - 1 followed by n bytes, with n at most 128. 300 bytes become
    // runs of 128, 128 and 44, with length bytes 127, 127 and 43.
    for (std::size_t at = 0; at < data.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, data.size() - at);
        out += static_cast<char>(n - 1);
        out += data.substr(at, n);
    }
    // 128 is the end-of-data mark of run-length coding, which is why a literal run's length byte
    // must stay at 127 or below.
    return out + static_cast<char>(128);
}

// Makes a zlib stream, the format /FlateDecode reads. `bound` goes into compress2 as the room
// available and comes back as the size used, so the resize must follow the call.
std::string deflate(const std::string& data) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    out.resize(bound);
    return out;
}

// Keeps the front part, rounded down to whole bytes: 5 bytes at 0.5 leave 2. The stream therefore
// begins well and runs out midway, like a truncated file.
std::string cut(const std::string& data, double keep) {
    return data.substr(0, static_cast<size_t>(static_cast<double>(data.size()) * keep));
}

// Four coloured squares and a grey band: enough ink that a lost operation shows.
std::string drawing() {
    std::string s;
    // The squares stand at x = 10, 55, 100 and 145, going from blue towards red. For i = 1 the
    // line is "0.250000 0 0.750000 rg 55 10 40 40 re f". Every operation is complete and ends its
    // line, so the cases can append damage without touching what comes before.
    for (int i = 0; i < 4; ++i)
        s += std::to_string(i * 0.25) + " 0 " + std::to_string(1 - i * 0.25) + " rg " +
             std::to_string(10 + i * 45) + " 10 40 40 re f\n";
    s += "0.5 g 10 120 180 30 re f\n";
    return s;
}

// A 16 x 16 grey gradient.
std::string gradient() {
    std::string s;
    // Row by row, each byte is x * 16 + y, so all 256 values occur exactly once and a lost or
    // shifted row changes the picture. The size matches kImageDict: 16 x 16 at 8 bits and one
    // component.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            s += static_cast<char>(x * 16 + y);
    return s;
}

const std::string kImageDict =
    "/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
    "/ColorSpace /DeviceGray";

// A one-page document (200 x 200): 1 catalog, 2 pages, 3 page, 4 contents (`contents` is the
// whole stream object body); `extra` objects from 5 on.
std::string document(const std::string& contents, const std::string& resources = "",
                     std::map<int, std::string> extra = {}, const std::string& catalog = "") {
    // `extra` is a copy, and objects 1 to 4 are always overwritten in it. `catalog` is spliced
    // into the catalog dictionary, which lets a case hang an object there that no page uses.
    extra[1] = "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>";
    extra[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    extra[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               "/Resources << " + resources + " >> >>";
    extra[4] = contents;
    return rawPdf(extra);
}

// The image is drawn first and the squares over it, so the pixel comparison notices the loss of
// either. It is always object 5, hence "image 5 0 on page 1" in the expected messages.
std::string withImage(const std::string& imageStream) {
    return document(rawStream("", "q 160 0 0 160 20 20 cm /Im1 Do Q\n" + drawing()),
                    "/XObject << /Im1 5 0 R >>", {{5, imageStream}});
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Only the first occurrence is replaced, and text without `from` comes back unchanged and without
// an error. `from` must therefore match the generated file exactly, trailing space included.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// A refused case uses only the first four fields. `check` and `inkTolerance` come into play after
// a conversion that succeeded.
struct Case {
    std::string name;
    std::string input;
    // Converted: a line the log must hold. Refused: a text the error must hold.
    std::string expected;
    bool refused = false;
    std::function<void(QPDF&)> check = [](QPDF&) {};
    // Rendered pixels that may differ: a band of an image drawn with fewer rows can round to
    // another device pixel at its edge.
    int inkTolerance = 0;
};

std::vector<Case> cases() {
    const std::string content = drawing();
    const std::string flate = deflate(content);
    const std::string lzw = lzwEncode(content);
    const std::string image = gradient();
    // The expected texts name objects by the numbers document() and withImage() give them: 4 for
    // the content stream, 5 for the image. Where nothing has to be reported as mended, the text is
    // just "Starting pipeline". Only the inline image cut short gets an ink tolerance, because it
    // is drawn with fewer rows than it declares.
    std::vector<Case> all = {
        {"cut Flate content", document(rawStream("/Filter /FlateDecode", cut(flate, 0.7))),
         "content stream 4 0 on page 1 is damaged"},
        {"cut LZW content", document(rawStream("/Filter /LZWDecode", cut(lzw, 0.7))),
         "content stream 4 0 on page 1 is damaged"},
        {"unknown filter on content", document(rawStream("/Filter /NoSuchDecode", content)),
         "content stream 4 0 on page 1 cannot be decoded (unknown filter /NoSuchDecode)"},
        {"string open at the end", document(rawStream("", content + "BT 10 10 Td (abc")),
         "content stream 4 0 on page 1 is damaged"},
        {"array open at the end", document(rawStream("", content + "[ (abc) 3")),
         "content stream 4 0 on page 1 is damaged"},
        {"stray # in a name", document(rawStream("", content + "/Mark#zz MP\n")),
         "content stream 4 0 on page 1 is damaged (a name with a stray \"#\")"},
        {"NUL in a name", document(rawStream("", content + "/Mark#00x MP\n")),
         "content stream 4 0 on page 1 is damaged"},
        {"inline image cut short",
         document(rawStream("", content + "q 40 0 0 40 80 80 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " +
                                    image.substr(0, 8))),
         "content stream 4 0 on page 1 is damaged (an inline image cut short", false,
         [](QPDF&) {}, 25},
        {"LZW inline image",
         document(rawStream("", content + "q 160 0 0 160 20 20 cm BI /W 16 /H 16 /CS /G /BPC 8 "
                                          "/F /LZW ID " +
                                    lzwEncode(image) + "\nEI Q\n")),
         "1 inline image(s) compressed with LZW re-encoded with Flate",
         false,
         [](QPDF& pdf) {
             // Decoding the content stream undoes its own filters but leaves inline images as they
             // are, so the text still shows the filter each one names. "/Fl" is the inline
             // abbreviation of /FlateDecode and is also found within the full name.
             QPDFObjectHandle page = pdf.getAllPages().at(0);
             auto data = page.getKey("/Contents").getStreamData(qpdf_dl_all);
             std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
             EXPECT_EQ(text.find("/LZW"), std::string::npos);
             EXPECT_NE(text.find("/Fl"), std::string::npos);
         }},
        {"LZW inline image with bad data",
         document(rawStream("", content + "BI /W 4 /H 4 /CS /G /BPC 8 /F /LZW ID \xff\xff\xff\xff"
                                          "\xff\xff\nEI\n")),
         "content stream 4 0 on page 1 is damaged (an inline image whose LZW data"},
        {"whole LZW image", withImage(rawStream(kImageDict + " /Filter /LZWDecode",
                                                lzwEncode(image))),
         "Starting pipeline"},
        {"LZW image behind run-length coding",
         withImage(rawStream(kImageDict + " /Filter [/LZWDecode /RunLengthDecode]",
                             lzwEncode(runLength(image)))),
         "image 5 0 on page 1: LZW compression undone ([ /RunLengthDecode ] kept)"},
        {"cut Flate image", withImage(rawStream(kImageDict + " /Filter /FlateDecode",
                                                cut(deflate(image), 0.6))),
         "image 5 0 on page 1 is damaged"},
        // The library reads cut LZW data as shorter data, as viewers do: nothing to mend.
        {"cut LZW image", withImage(rawStream(kImageDict + " /Filter /LZWDecode",
                                              cut(lzwEncode(image), 0.6))),
         "Starting pipeline"},
        {"bad JPEG used by the page",
         withImage(rawStream(kImageDict + " /Filter /DCTDecode", "not a JPEG at all")),
         "image 5 0 on page 1 cannot be decoded", true},
        // Page 1 links to page 2 before page 2 is walked: the image is still page 2's.
        {"bad JPEG on the second page",
         rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                     "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [5 0 R /Fit] "
                     ">>] >>"},
                 {4, rawStream("", content)},
                 {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
                     "/Resources << /XObject << /Im1 7 0 R >> >> >>"},
                 {6, rawStream("", "q 9 0 0 9 0 0 cm /Im1 Do Q\n")},
                 {7, rawStream(kImageDict + " /Filter /DCTDecode", "not a JPEG at all")}}),
         "image 7 0 on page 2 cannot be decoded", true},
        {"unknown filter on an image",
         withImage(rawStream(kImageDict + " /Filter /NoSuchDecode", image)),
         "image 5 0 on page 1 cannot be decoded: unknown filter /NoSuchDecode", true},
        {"bad JPEG no page uses",
         document(rawStream("", content), "", {{5, rawStream(kImageDict + " /Filter /DCTDecode",
                                                             "not a JPEG at all")}},
                  "/Extra 5 0 R"),
         "image 5 0 cannot be decoded (", false,
         [](QPDF& pdf) { EXPECT_FALSE(pdf.getRoot().getKey("/Extra").isStream()); }},
        {"damaged font program",
         document(rawStream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET\n"),
                  "/Font << /F1 5 0 R >>",
                  {{5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 72 "
                       "/LastChar 105 /Widths [" + repeated("500 ", 34) + "] /FontDescriptor 6 0 R >>"},
                   {6, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [0 0 1000 "
                       "1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                       "/FontFile2 7 0 R >>"},
                   {7, rawStream("/Filter /FlateDecode", "garbage, not deflated")}}),
         "font program 7 0 on page 1 cannot be decoded", true},
    };
    // Trailers that lack /Size or misspell it, or carry keys of their own.
    std::string plain = document(rawStream("", content));
    // Misspelling the key takes /Size away and leaves an unknown one in its place; /Custom and
    // /Prev 0 add two more entries that must not reach the output.
    all.push_back({"trailer without /Size",
                   replaced(plain, "/Size 5 ", "/Sise 5 /Custom (x) /Prev 0 "), "Starting pipeline",
                   false, [](QPDF& pdf) {
                       std::set<std::string> keys;
                       for (auto& key : pdf.getTrailer().getKeys())
                           keys.insert(key);
                       // The whole set is compared, so a foreign key carried over fails just as a
                       // missing one does.
                       EXPECT_EQ(keys,
                                 (std::set<std::string>{"/Size", "/Root", "/Info", "/ID"}));
                       // /Size is one more than the highest object number, because numbering
                       // starts with the free object 0.
                       EXPECT_EQ(pdf.getTrailer().getKey("/Size").getIntValue(),
                                 static_cast<long long>(pdf.getObjectCount()) + 1);
                   }});
    return all;
}

// Pixels that differ between the first pages of two files rendered at 36 dpi.
std::string differingPixels(const fs::path& a, const fs::path& b, const fs::path& dir) {
    // pdftoppm adds ".png" to the name it is given, and -singlefile renders one page without a
    // page number, so the results are a.png and b.png. A failed rendering returns text starting
    // with a letter, which the caller tells apart from a count.
    for (auto [pdf, png] : {std::pair{a, dir / "a"}, std::pair{b, dir / "b"}})
        if (shell("pdftoppm -r 36 -singlefile -png '" + pdf.string() + "' '" + png.string() +
                  "' 2>/dev/null") != 0)
            return "render failed: " + pdf.string();
    // compare prints its count to the error stream, hence the redirection of 2. Its exit status is
    // ignored because it is nonzero for images that merely differ.
    shell("compare -metric AE '" + (dir / "a.png").string() + "' '" + (dir / "b.png").string() +
          "' null: 2>'" + (dir / "ae.txt").string() + "'");
    std::string ae = readFile(dir / "ae.txt");
    // Keeps the text up to the first space or line break, since some versions add a second figure
    // in parentheses: "12 (0.001)" gives "12".
    return ae.substr(0, ae.find_first_of(" \n"));
}

// Every stream of the output decodes completely, and none names LZW.
void expectWholeStreams(QPDF& pdf) {
    for (auto& o : pdf.getAllObjects()) {
        if (!o.isStream()) continue;
        // Unparsing covers a single name and an array of filters alike, so LZW is found anywhere
        // in a chain.
        std::string filters = o.getDict().getKey("/Filter").unparse();
        EXPECT_EQ(filters.find("LZW"), std::string::npos) << o.unparse() << filters;
        Pl_Discard discard;
        // Decodes with every filter qpdf knows and throws the bytes away. Suppression is off so
        // that trouble in the data is recorded as a warning.
        bool ok = o.pipeStreamData(&discard, 0, qpdf_dl_all, false, false);
        // Both parts are needed, as data can be decoded with nothing worse than a warning.
        // getWarnings also empties the list, so a warning counts against the stream being read;
        // those from opening the file fall to the first stream.
        EXPECT_TRUE(ok && pdf.getWarnings().empty()) << "stream " << o.unparse();
    }
}

TEST(DamagedStreams, EachIsMendedOrRefused) {
    // The outside tools are optional: where one is missing its part is skipped, while the
    // conversion and the checks through the library still run.
    const bool render = haveTool("pdftoppm") && haveTool("compare");
    const bool qpdfCli = haveTool("qpdf");
    const fs::path oracle = fs::path(NUVRA_SOURCE_DIR) / "tests/pdfa/preflight.py";
    const bool validate = haveTool("java") && haveTool("python3") && fs::exists(oracle);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that no out.pdf of an earlier case can be mistaken for this
        // one's, which the check for a refused file relies on.
        TempDir dir;
        writeFile(dir.file("in.pdf"), c.input);
        ::testing::internal::CaptureStdout();
        auto result = FixPDFA(platform::pathText(dir.file("in.pdf")),
                              platform::pathText(dir.file("out.pdf")), ConversionOptions{});
        // Taken before any assertion can leave the test, so the capture is always closed and the
        // log is at hand for the failure messages.
        std::string log = ::testing::internal::GetCapturedStdout();
        if (c.refused) {
            // Must be an ASSERT, because error() is read next and exists only when the conversion
            // failed.
            ASSERT_FALSE(result) << log;
            EXPECT_NE(result.error().message().find(c.expected), std::string::npos)
                << result.error().message();
            // A refusal must not leave a partial output behind.
            EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
            continue;
        }
        ASSERT_TRUE(result) << result.error().message() << "\n" << log;
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        QPDF out;
        // Only stops qpdf from printing warnings. They are still collected, and expectWholeStreams
        // depends on that.
        out.setSuppressWarnings(true);
        out.processFile(platform::pathText(dir.file("out.pdf")).c_str());
        expectWholeStreams(out);
        c.check(out);
        if (qpdfCli) {
            EXPECT_EQ(shell("qpdf --check '" + dir.file("out.pdf").string() + "' >'" +
                            dir.file("check.txt").string() + "' 2>&1"),
                      0)
                << readFile(dir.file("check.txt"));
            // Looks for warnings in the saved report too, so an output that qpdf can read but
            // complains about does not pass.
            EXPECT_EQ(readFile(dir.file("check.txt")).find("WARNING"), std::string::npos)
                << readFile(dir.file("check.txt"));
        }
        if (render) {
            std::string differing = differingPixels(dir.file("in.pdf"), dir.file("out.pdf"),
                                                    dir.path());
            // atoi turns text that is no number into 0, so "render failed" would pass here; the
            // next check demands a leading digit for that reason.
            EXPECT_LE(std::atoi(differing.c_str()), c.inkTolerance) << differing;
            EXPECT_TRUE(!differing.empty() && std::isdigit(differing[0])) << differing;
        }
        if (validate) {
            EXPECT_EQ(shell("python3 '" + oracle.string() + "' '" + dir.file("out.pdf").string() +
                            "' >'" + dir.file("oracle.txt").string() + "' 2>&1"),
                      0)
                << readFile(dir.file("oracle.txt"));
        }
    }
}

TEST(DamagedStreams, LzwDecodesWhatWritersEncode) {
    std::string long_text;
    for (int i = 0; i < 20000; ++i)
        long_text += static_cast<char>((i * 7919) % 251); // past 4096 codes: widths and clears
    // The inputs reach different paths: a lone code, a short repeating pattern, and a run of one
    // byte. In the run, code 258 follows the first "x" at once, before the reader has completed
    // that entry. The gradient holds every byte value.
    for (const std::string& text : {std::string("a"), std::string("abababababab"),
                                    std::string(5000, 'x'), gradient(), long_text}) {
        // `true` selects the early width change lzwEncode uses; with the other setting the two
        // would disagree from the first change of width. The last argument limits the decoded
        // size.
        auto decoded = streams::lzwDecode(lzwEncode(text), true, SIZE_MAX);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(*decoded, text);
    }
    // 5000 decoded bytes against a limit of 100 must give an error, not a shortened result.
    EXPECT_FALSE(streams::lzwDecode(lzwEncode(std::string(5000, 'x')), true, 100));
    EXPECT_FALSE(streams::lzwDecode("\xff\xff\xff", true, SIZE_MAX)); // code 511 names nothing
}

TEST(DamagedStreams, SalvageKeepsWhatParses) {
    // `kept` is the exact text written back and `dropped` the number of operations lost. Input
    // that is mended or merely laid out anew counts as 0.
    struct Row {
        const char* input;
        const char* kept;
        int dropped;
    };
    // In the 2 x 4 image, 5 of 8 bytes are present, which makes two whole rows: /H becomes 2 and
    // "e" is discarded. The matrix halves the height and shifts up by 0.5, so the rows stay in the
    // upper half, where the full image would show them. In "/A#zz" the stray "#" is written as its
    // own escape, #23, and the operation survives.
    const Row rows[] = {
        {"1 0 0 RG 0 0 5 5 re S\n", "1 0 0 RG\n0 0 5 5 re\nS\n", 0},
        {"0 0 5 5 re f ) 1 g", "0 0 5 5 re\nf\n", 1},     // a stray ")" spoils "1 g"
        {"q [1 2] 0 d Q [ 3 Q", "q\n[ 1 2 ] 0 d\nQ\n", 1}, // array left open before Q
        {"/A#00 MP 1 g", "1 g\n", 1},
        {"BI /W 1 /H 1 ID x", "", 1},
        {"/A#zz MP /B#41 MP", "/A#23zz MP\n/B#41 MP\n", 0},
        {"BI /W 2 /H 4 /CS /G /BPC 8 ID abcde",
         "q 1 0 0 0.5 0 0.5 cm\nBI /BPC 8 /CS /G /H 2 /W 2\nID abcd\nEI\nQ\n", 0},
        {"BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI 2 w", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI\n2 w\n", 0},
        // A damaged hexadecimal string spoils its operation; reading goes on after its stray byte.
        {"<4g> Tj 0 g", "0 g\n", 1},
        // A comment the data ends in is no operation.
        {"0 g % the end", "0 g\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto salvaged = streams::salvageContent(row.input, 1 << 20);
        // The result is dereferenced next, so a failed salvage has to end the test here.
        ASSERT_TRUE(salvaged);
        EXPECT_EQ(salvaged->content, row.kept);
        EXPECT_EQ(salvaged->droppedOperations, row.dropped);
    }
    // Operands at the end of one stream of a page go on in the next.
    auto continued = streams::salvageContent("1 0 0 RG 0 0", 1 << 20, true);
    ASSERT_TRUE(continued);
    // The line break put after RG does not count as a change, and the trailing "0 0" is neither
    // dropped nor closed with a line break.
    EXPECT_FALSE(continued->changed);
    EXPECT_EQ(continued->content, "1 0 0 RG\n0 0");
}

} // namespace
