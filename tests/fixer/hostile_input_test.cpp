// Malformed and hostile inputs: each one ends in a clear error or a valid output, never in a
// crash or a hang; the input file is never changed and a failed command-line run leaves no output
// file behind.

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include "../../fuzz/convert_in_memory.h"
#include "support/child_process.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"

namespace {

using nuvra::testing::TempDir;
using nuvra::testing::readFile;
using nuvra::testing::writeFile;

// A PDF file from object bodies (object i + 1 is objects[i]) with a correct cross-reference table.
std::string assemble(const std::vector<std::string>& objects, const std::string& trailerExtra = "",
                     int root = 1) {
    // PDF object numbers start at 1 because 0 is reserved for the head of the free list, hence the
    // shift by one from the vector's index.
    std::map<int, std::string> numbered;
    for (size_t i = 0; i < objects.size(); ++i) numbered[static_cast<int>(i + 1)] = objects[i];
    // The extra text is joined straight onto the root reference, so it has to bring its own
    // leading space.
    return nuvra::testing::rawPdf(numbered, "/Root " + std::to_string(root) + " 0 R" + trailerExtra);
}

std::string stream(const std::string& dict, const std::string& data) {
    return nuvra::testing::rawStream(dict, data);
}

std::string deflate(const std::string& data) {
    // compressBound gives the largest size the compressed data can take, so the buffer is big
    // enough for any input. The same variable is passed to compress as the capacity and comes back
    // holding the length really written, to which the string is then cut.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// Catalog 1, Pages 2, Page 3, Contents 4, Font 5 (Helvetica), then `extra` from object 6.
std::string onePage(const std::string& content, const std::string& pageExtra = "",
                    const std::string& catalogExtra = "", std::vector<std::string> extra = {},
                    const std::string& fontName = "/Helvetica") {
    // The extra arguments are pasted in as raw PDF text. A caller can therefore pass more than a
    // name as the font name: "/Tinos /FontDescriptor 7 0 R" also adds a key to the font
    // dictionary. The first element of the extra objects becomes object 6, the second object 7,
    // and references inside them have to count on that.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R" +
            pageExtra + " >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont " + fontName + " >>",
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return assemble(objects);
}

const std::string kText = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET";

// A depth of 3 gives [[[1]]]. The brackets are balanced, so that the depth alone is what the
// parser has to cope with.
std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + "1" +
           std::string(static_cast<size_t>(depth), ']');
}

std::string garbage(size_t size) {
    std::string out(size, '\0');
    // A fixed start value makes the bytes the same in each run, so that a failure can be repeated.
    // The arithmetic is unsigned and wraps around by definition. The top 8 bits are taken because
    // the low bits of such a generator repeat after a short period.
    std::uint32_t x = 12345;
    for (char& c : out) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

using nuvra::testing::deflatedZeros;

// One page whose Contents is `contents` (object 4 when that is a stream, else an array of
// references to object 4 = `stream4`), shown with a Type0 font so that its text is scanned.
std::string scannedPage(const std::string& contents, const std::string& stream4) {
    // The contents text goes into the page as it stands, so it can be one reference or an array
    // that names object 4 several times. The latter decodes the same data repeatedly while the
    // file holds it once.
    return assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
                     "<< /F1 5 0 R >> >> /Contents " + contents + " >>",
                     stream4,
                     "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                     "/DescendantFonts [] >>"});
}

// Catalog 1, Pages 2, Page 3 using font 5, which lives in object stream 4 (not included).
std::map<int, std::string> pageObjects() {
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 "
                "5 0 R >> >> >>"}};
}

// A small file whose object stream 4 holds font 5 as an array of `size` bytes of tiny names
// (`name` repeated): the library would make an object of every one.
std::string objectStreamBomb(size_t size, const std::string& name = "/a") {
    auto objects = pageObjects();
    // The header of an object stream pairs object numbers with offsets: object 5 begins at offset
    // 0, counted from /First. /First is the header's own length, 4, so the object starts at the
    // opening bracket.
    const std::string header = "5 0 ";
    // The size and the name decide which bound is met first. At 700 << 10 = 716800 bytes of single
    // slashes the data is small but holds more than 524288 tokens; with names of 17 bytes the byte
    // count runs out before the token count does.
    objects[4] = stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) +
                            " /Filter /FlateDecode",
                        nuvra::testing::deflatedRepeat(header + "[", name, size));
    // Object 5 is listed as entry 0 of object stream 4. A classic cross-reference table cannot
    // express that, so this file needs a cross-reference stream.
    return nuvra::testing::rawPdfWithXrefStream(objects, {{5, {4, 0}}});
}

// What a case must end in: some cases may be converted or refused, others must be refused (a
// silent success would have lost a page or a font, or decoded a bomb without bound), and some
// must be converted.
enum class Expect { ErrorOrValid, Error, Success };

// The table below fills these members by position, so their order matters, and a row that stops
// early keeps the defaults: not tagged, and either outcome accepted.
struct HostileCase {
    const char* name;
    std::string bytes;
    bool tagged = false; // also run the accessibility stage (level a with --ua)
    Expect expect = Expect::ErrorOrValid;
    const char* messageContains = ""; // with Expect::Error
};

// Each call builds all the inputs afresh, the compressed bombs included. The rows that need a loop
// or a computed offset are prepared first, and one row is changed after the table exists.
std::vector<HostileCase> hostileCases() {
    std::string hello = nuvra::testing::helloPdf();
    std::string selfPrev = hello;
    {
        // An incremental section whose /Prev points at itself.
        size_t at = selfPrev.size();
        // The new section starts where the old file ended. Both /Prev and startxref carry that
        // same offset, so a reader that follows /Prev without remembering where it has been comes
        // back here each time.
        selfPrev += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
                    std::to_string(at) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    }
    std::string longName = "/N" + std::string(70000, 'a');
    std::string deepTree;
    {
        // 150 nested page-tree nodes above one page: deeper than the walk accepts.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
        // The nodes take the numbers 2 to 151, each with the next number as its only kid. The page
        // is then object 152 and its content object 153. Every /Count is 1 and every /Parent fits,
        // so the tree is wrong in nothing but its depth.
        const int levels = 150;
        for (int i = 0; i < levels; ++i) {
            int self = 2 + i;
            // The topmost node has no parent; the others point at the number before their own.
            std::string parent = i ? " /Parent " + std::to_string(self - 1) + " 0 R" : "";
            objects.push_back("<< /Type /Pages /Kids [" + std::to_string(self + 1) +
                              " 0 R] /Count 1" + parent + " >>");
        }
        int page = 2 + levels;
        objects.push_back("<< /Type /Page /Parent " + std::to_string(page - 1) +
                          " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                          " 0 R >>");
        objects.push_back(stream("", "0 0 m 10 10 l S"));
        deepTree = assemble(objects);
    }
    // The sizes are set against the limits they test. Each of the three content references decodes
    // to 30 MiB, which passes the 50MB limit alone, but together they make 90 MiB, so the sum has
    // to be checked as well as each stream. The copied bomb must succeed where the others are
    // refused: it hangs on a page key that no drawing uses. Where a row names an error text, the
    // refusal must come from that particular check and not from some earlier failure.
    std::vector<HostileCase> cases = {
        {"empty file", ""},
        {"header only", "%PDF-1.7\n"},
        {"garbage", garbage(4096)},
        {"header then garbage", "%PDF-1.4\n" + garbage(4096)},
        {"cross-reference section pointing at itself", selfPrev},
        {"page tree whose Kids contain its own node",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"})},
        {"page tree deeper than the limit", deepTree},
        {"page count far above the pages present",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"})},
        {"no page tree", assemble({"<< /Type /Catalog >>"})},
        {"catalog that is not a dictionary", assemble({"[1 2 3]"})},
        {"structure tree with a cycle",
         onePage(kText, " /StructParents 0", " /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R",
                 {"<< /Type /StructTreeRoot /K 7 0 R >>",
                  "<< /Type /StructElem /S /Figure /P 6 0 R /K [8 0 R] >>",
                  "<< /Type /StructElem /S /Sect /P 7 0 R /K [7 0 R] >>"}),
         true},
        {"structure tree deeper than the limit",
         [] {
             // The root is object 6, so the 300 elements are objects 7 to 306. The first refers to
             // 8 and the last to 307, which is the figure added after the loop. No reference is
             // left open, and the chain ends without a cycle.
             std::vector<std::string> extra = {"<< /Type /StructTreeRoot /K 7 0 R >>"};
             for (int i = 0; i < 300; ++i)
                 extra.push_back("<< /Type /StructElem /S /Div /K [" + std::to_string(8 + i) +
                                 " 0 R] >>");
             extra.push_back("<< /Type /StructElem /S /Figure >>");
             return onePage(kText, "", " /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R",
                            extra);
         }(),
         true},
        {"stream Length far beyond the file",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                   "<< /Length 9999999999 >>\nstream\n0 0 m 10 10 l S\nendstream"})},
        {"negative stream Length",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                   "<< /Length -40 >>\nstream\n0 0 m 10 10 l S\nendstream"})},
        {"arrays nested ten thousand deep", onePage(kText, " /Deep " + nested(10000))},
        {"dictionaries nested ten thousand deep",
         onePage(kText, " /Deep " + [] {
             // Openings and closings match, with a plain number in the middle, so the text is well
             // formed apart from its depth. Dictionaries get their own case beside the arrays
             // because they nest through a key and a value.
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "<< /A ";
             s += "1";
             for (int i = 0; i < 10000; ++i) s += " >>";
             return s;
         }())},
        {"content stream with damaged Flate data",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
                   "<< /F1 5 0 R >> >> /Contents 4 0 R >>",
                   stream("/Filter /FlateDecode", deflate(kText).substr(0, 12) + garbage(40)),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                   "/DescendantFonts [] >>"})},
        {"font file with damaged Flate data",
         onePage(kText, "", "", {stream("/Filter /FlateDecode /Length1 5000", garbage(300)),
                                 "<< /Type /FontDescriptor /FontName /Tinos /FontFile2 6 0 R >>"},
                 "/Tinos /FontDescriptor 7 0 R")},
        {"name longer than 65535 bytes", onePage(kText, " /Big " + longName)},
        {"string longer than 65535 bytes",
         onePage(kText, " /Big (" + std::string(70000, 'x') + ")")},
        {"hex string of odd length and junk", onePage(kText, " /Hex <0a1b2c3zz4>")},
        {"font name climbing out of the font folder", onePage(kText, "", "", {},
                                                              "/..#2F..#2F..#2Fetc#2Fpasswd")},
        {"font name with backslashes and a catalogue path",
         onePage(kText, "", "", {}, "/fonts#5C..#5Carimo.ttf")},
        {"font name of only separators", onePage(kText, "", "", {}, "/#2F#2F#2F")},
        {"object stream that contains itself",
         [] {
             // The stream is object 4 and its header lists object 4 as its first entry, while
             // /Extends points at it again. Looking up the stream therefore leads back to the
             // stream by two routes.
             std::string body = "5 0 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> ";
             return assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                              stream("/Type /ObjStm /N 2 /First 8 /Extends 4 0 R",
                                     "4 0 5 20 " + body)});
         }()},
        {"information dictionary that is a number", onePage(kText), false},
        // Compression bombs: a few hundred kilobytes that decode to gigabytes.
        {"content stream that is a compression bomb",
         scannedPage("4 0 R", stream("/Filter /FlateDecode", deflatedZeros(600u << 20))), false,
         Expect::Error, "decoding limit"},
        {"content array whose streams add up past the limit",
         scannedPage("[4 0 R 4 0 R 4 0 R]", stream("/Filter /FlateDecode", deflatedZeros(30u << 20))),
         false, Expect::Error, "exceeds safety limit of 50MB"},
        {"embedded font program that is a compression bomb",
         onePage(kText, "", "",
                 {stream("/Filter /FlateDecode", deflatedZeros(600u << 20)),
                  "<< /Type /FontDescriptor /FontName /Bomb /Flags 4 /FontBBox [0 0 1 1] "
                  "/ItalicAngle 0 /Ascent 1 /Descent 0 /CapHeight 1 /StemV 1 /FontFile2 6 0 R >>",
                  "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bomb /CIDSystemInfo << "
                  "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
                  ">>"}),
         false, Expect::Error, "decoding limit"},
        {"copied stream that is a compression bomb behind a filter chain",
         onePage(kText, " /Extra 6 0 R", "",
                 {stream("/Filter [/FlateDecode]", deflatedZeros(600u << 20))}),
         false, Expect::Success},
        // Object and cross-reference streams: the library inflates them while it parses, so
        // they are bounded before it does.
        {"object stream that inflates to junk tokens", objectStreamBomb(64u << 20), false,
         Expect::Error, "object stream 4 0 holds more than"},
        // Long names: over the bound on bytes before the one on tokens.
        {"object stream that inflates to long junk names",
         objectStreamBomb(64u << 20, "/abcdefghijklmnop"), false, Expect::Error,
         "object stream 4 0 decodes past"},
        // Empty names, one byte each: under the bound on bytes, over the one on tokens.
        {"object stream of one-byte tokens", objectStreamBomb(700u << 10, "/"), false,
         Expect::Error, "object stream 4 0 holds more than 524288 tokens"},
        {"cross-reference stream that is a compression bomb",
         nuvra::testing::rawPdfWithXrefStream(pageObjects(), {}, "/Root 1 0 R /Filter /FlateDecode",
                                               deflatedZeros(64u << 20)),
         false, Expect::Error, "probably a compression bomb"},
        {"object numbered 2147483647",
         readFile(std::filesystem::path(NUVRA_SOURCE_DIR) /
                  "fuzz/regressions/object-number-at-top-of-range.pdf"),
         false, Expect::Error, "no object can be added"},
        // Damage that would otherwise drop a page or a font without a word.
        {"font object that is cut off",
         onePage(kText, "", "", {}, "/Helvetica /Widths [1 2 3"), false, Expect::Error,
         "cannot be read"},
        {"font whose Differences hold an absurd number",
         onePage(kText, "", "", {},
                 "/Helvetica /Encoding << /Differences [99999999999999999999999999 /a] >>"),
         false, Expect::Error, "cannot be read"},
        {"page whose dictionary nests too deeply",
         onePage(kText, " /Deep " + nested(600)), false, Expect::Error, "cannot be read"},
        {"page whose Parent is itself",
         assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                   stream("", "0 0 m 10 10 l S")})},
    };
    // One case gets its odd trailer here (assemble() writes the trailer itself).
    std::string& info = std::find_if(cases.begin(), cases.end(), [](const HostileCase& c) {
                            // The row is found by its name, so the text here and the one in the
                            // table have to be changed together.
                            return std::string(c.name) == "information dictionary that is a number";
                        })->bytes;
    // The search runs from the end and finds the closing of the trailer dictionary, so the two
    // keys land inside it. The objects and the cross-reference table lie before that point, which
    // means that no recorded offset moves.
    info.insert(info.rfind(" >>\nstartxref"), " /Info 42 /ID (x)");
    return cases;
}

// The status is the exit code of the program. On POSIX systems a run that was ended by a signal is
// given as 128 plus the signal number, so one number tells the outcomes apart.
struct RunResult {
    int status = -1;
    std::string stderrText;
};

// The program runs with the test's folder as its working directory. Relative names are resolved
// there, and a temporary file that it leaves in its working directory shows up in that folder,
// where the caller looks for it.
RunResult runRestor(const TempDir& dir, const std::string& input, const std::string& output,
                    const std::vector<std::string>& extra) {
    RunResult result;
#ifdef _WIN32
    // Windows has no shell line with timeout here, so the helper starts the program directly, with
    // the same limit of 60 seconds and the same two file names for the captured streams.
    nuvra::testing::ChildOptions options;
    options.folder = dir.path();
    options.stdoutFile = dir.file("stdout.txt");
    options.stderrFile = dir.file("stderr.txt");
    std::vector<std::string> args{"-i", input, "-o", output};
    args.insert(args.end(), extra.begin(), extra.end());
    nuvra::testing::Child child(NUVRA_RESTOR_PATH, args, options);
    EXPECT_TRUE(child.started()) << child.error();
    result.status = child.wait(std::chrono::seconds(60));
#else
    // The program's path is joined to its neighbours by the compiler, so the macro has to be a
    // string literal. Folder, path and file names stand in single quotes and must not contain one
    // themselves.
    std::string command = "cd '" + dir.path().string() + "' && timeout 60 '" NUVRA_RESTOR_PATH
                          "' -i '" + input + "' -o '" + output + "'";
    // These arguments are not quoted, so they have to be plain words such as -l or --ua.
    for (const auto& arg : extra) command += " " + arg;
    // The redirections come after the cd, so both files are created in the test's folder.
    command += " >stdout.txt 2>stderr.txt";
    int raw = std::system(command.c_str());
    // system returns a wait status, not an exit code. A crash can arrive as an exit code of 128
    // plus the signal that the shell passes on, or as a signal that ended the shell's own process;
    // both give the same number, for example 139 for signal 11. timeout itself exits with 124 when
    // the 60 seconds are over.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    result.stderrText = readFile(dir.file("stderr.txt"));
    return result;
}

// The output parses and has as many pages as the library finds in it.
void expectValidPdf(const std::string& bytes, const char* name) {
    // substr shortens itself to what is there, so an output of fewer than 8 bytes fails the
    // comparison without throwing. A failed assertion leaves this helper but not the test that
    // called it.
    ASSERT_EQ(bytes.substr(0, 8), "%PDF-1.7") << name;
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // Opening the file alone does not visit the pages. getAllPages walks the whole page tree, so
    // that a broken node in it also counts as a failure. The buffer must outlive the QPDF object,
    // which reads from it on demand.
    EXPECT_NO_THROW({
        pdf.processMemoryFile("out", bytes.data(), bytes.size());
        pdf.getAllPages();
    }) << name;
}

TEST(HostileInput, CommandLineGivesAnErrorOrAValidFile) {
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        // A new folder for each case means that a file found later in it was left by this run and
        // not by an earlier one.
        TempDir dir;
        writeFile(dir.file("in.pdf"), c.bytes);
        std::vector<std::string> extra;
        if (c.tagged) extra = {"-l", "a", "--ua"};
        RunResult run = runRestor(dir, "in.pdf", "out.pdf", extra);
        // The input is compared before the status is looked at, so a changed input is reported
        // even for a run that crashed.
        EXPECT_EQ(readFile(dir.file("in.pdf")), c.bytes) << "input changed";
        // Both ends of a normal run are accepted here, and the case's own expectation narrows them
        // down below. As an assertion it ends the whole test, so the cases after a crash or a
        // time-out are not run.
        ASSERT_TRUE(run.status == 0 || run.status == 1)
            << "status " << run.status << " (124: time-out, >128: signal)\n" << run.stderrText;
        if (c.expect == Expect::Error) {
            EXPECT_EQ(run.status, 1) << "false success";
        } else if (c.expect == Expect::Success) {
            EXPECT_EQ(run.status, 0) << run.stderrText;
        }
        // The exit status and the output file must agree: 0 requires a file that can be opened, 1
        // requires that there is none and that the error text was printed.
        if (run.status == 0) {
            ASSERT_TRUE(std::filesystem::exists(dir.file("out.pdf")));
            expectValidPdf(readFile(dir.file("out.pdf")), c.name);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf"))) << "half-written output left";
            EXPECT_NE(run.stderrText.find("ERRORE: "), std::string::npos) << run.stderrText;
            EXPECT_NE(run.stderrText.find(c.messageContains), std::string::npos) << run.stderrText;
        }
        // Nothing but the input, the output and the captured streams: no temporary file left.
        for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "in.pdf" || name == "out.pdf" || name == "stdout.txt" ||
                        name == "stderr.txt")
                << name;
        }
    }
}

// A failed run never reaches the output path: an earlier good result there survives.
TEST(HostileInput, FailedRunKeepsAnOutputThatExistedBefore) {
    // The cases above start without an output file, so they cannot tell a path that was left alone
    // from one that was overwritten and then removed. Content that is already there shows the
    // difference.
    TempDir dir;
    writeFile(dir.file("in.pdf"), garbage(2000));
    writeFile(dir.file("out.pdf"), "previous content");
    RunResult run = runRestor(dir, "in.pdf", "out.pdf", {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir.file("out.pdf")), "previous content");
}

// Every prefix length of a real file, in process (a crash here ends the test binary).
TEST(HostileInput, TruncatedFilesGiveAnErrorOrAValidFile) {
    const std::string whole = onePage(kText, "", " /MarkInfo << /Marked true >>");
    int converted = 0, refused = 0;
    // The step of 7 takes the lengths 0, 7, 14 and so on. Each is converted twice, without and
    // with the accessibility option, because the added work meets the damaged file on a path of
    // its own.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        for (bool ua : {false, true}) {
            nuvra::fixer::ConversionOptions options;
            options.Level = nuvra::fixer::rules::Level::B;
            options.ApplyPDFUA = ua;
            auto out = nuvra::fuzzing::convertInMemory(whole.substr(0, cut), options);
            if (out) {
                ++converted;
                // Success is not enough on its own: what was made from a repaired prefix has to
                // open again and yield its pages.
                expectValidPdf(*out, "truncated");
            } else {
                ++refused;
                EXPECT_FALSE(out.error().message().empty());
            }
        }
    }
    // Cuts inside the header must fail; cuts that only lose the trailer are repaired.
    EXPECT_GT(refused, 0);
    // The two counters guard against a test that passes for the wrong reason. Without them, a
    // converter that refused everything, or one that accepted everything, would satisfy the checks
    // inside the loop.
    EXPECT_GT(converted, 0);
}

} // namespace
