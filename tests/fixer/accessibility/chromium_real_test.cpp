// Real Skia/PDF files: headless Chromium prints small HTML pages at test time. Chromium puts
// "Skia/PDF" into Producer and its user agent into Creator; detection reads Creator only, so the
// test copies Producer into Creator first. Checks: detection, alternative text on the real
// structure tree, and that artifact wrapping leaves every page rendering pixel for pixel the same.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include "fixer/accessibility/accessibility.h"
#include "fixer/checks/notdef_text.h"
#include "fixer/content/lines.h"
#include "fixer/checks/preflight.h"
#include "fixer/fixer.h"
#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// Tries the PATH entries in order and accepts the first that holds an executable regular file. The
// REQUIRE macros use it to skip a test when a tool is not installed; an unset PATH counts as not
// found.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string list = path;
    size_t start = 0;
    // The <= gives an empty last entry its own pass: for "/bin:" the second pass starts at 5, the
    // size of the list, and then start becomes 6 and ends the loop. An empty entry leaves just the
    // program name, which is looked up in the current folder.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        fs::path candidate = fs::path(list.substr(start, end - start)) / program;
        // With an error code, a PATH entry that is missing or unreadable yields false instead of
        // throwing. The regular-file test is needed because a folder can pass the X_OK check too.
        std::error_code ec;
        if (!candidate.empty() && fs::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The paths used in commands are our own temporary folders; quoting keeps blanks harmless.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// std::system returns a wait status, not an exit code, so it has to be unpacked first. A shell
// that could not be started or was ended by a signal gives -1, which callers see as a failure
// because they compare with 0.
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small opaque RGB PNG in two colours, so that the image shows up in the rendering.
std::string pngImage(int width, int height) {
    // PNG rows are stored as one filter byte (0, no filter) followed by three bytes per pixel. For
    // 40 x 24 that makes 24 * (1 + 120) = 2904 bytes before compression.
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) raw += (x < width / 2) ? std::string("\xC0\x20\x20", 3)
                                                               : std::string("\x20\x40\xC0", 3);
    }
    // compressBound gives the worst-case size for the buffer; compress then overwrites size with
    // the length really used, and the resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);

    // PNG stores its integers with the high byte first, whatever the byte order of the machine: 40
    // becomes 00 00 00 28.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The length field counts the data alone, while the checksum covers type and data. IEND
    // therefore has length 0 but still carries a checksum over its four type letters.
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::string body = type + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    // The explicit length 5 matters: without it the string would end at the first zero byte and
    // the header would be 10 bytes long instead of the required 13.
    std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

// The tests depend on this content: two img elements without alt text give the two Figure elements
// they count, the "next" class forces the second of the two pages, and the p elements supply the
// paragraphs that must stay without Alt.
const char* kPageHtml = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quarterly report</title>
<style>body { font-family: serif; } .next { break-before: page; }
.box { border: 2px solid #336; background: #eef; padding: 8px; }</style></head>
<body>
<h1>Quarterly report</h1>
<p>This paragraph explains the figures below in plain words.</p>
<img src="chart.png" width="160" height="90">
<div class="box">A framed note with a background colour.</div>
<h2 class="next">Second page</h2>
<p>More text on the second page, followed by another picture without alternative text.</p>
<img src="chart.png" width="80" height="80">
<ul><li>first point</li><li>second point</li></ul>
</body></html>
)";

// One print of the test page. ctest runs every test in its own process, so each variant is
// printed only when a test asks for it (Chromium takes a few seconds per file).
struct ChromiumPrint {
    TempDir dir;
    std::string pdf;
    std::string failure; // empty when Chromium produced a PDF

    // Prints the page once and records any problem in failure. GoogleTest's fatal assertions
    // cannot be used in a constructor, so REQUIRE_CHROMIUM_PRINT turns the text into a test
    // failure later.
    explicit ChromiumPrint(const std::string& extraOptions) {
        writeFile(dir.file("page.html"), kPageHtml);
        writeFile(dir.file("chart.png"), pngImage(40, 24));
        fs::path home = dir.file("home");
        fs::create_directories(home);
        // HOME and the XDG folders point into the temporary folder: nothing lands in $HOME.
        std::string cmd = "HOME=" + quoted(home) + " XDG_CONFIG_HOME=" + quoted(home) +
                          " XDG_CACHE_HOME=" + quoted(home) +
                          " timeout 120 chromium --headless --no-sandbox --disable-gpu "
                          "--no-first-run --disable-background-networking "
                          "--disable-component-update --disable-sync --no-pdf-header-footer " +
                          extraOptions + " --user-data-dir=" + quoted(home / "profile") +
                          " --print-to-pdf=" + quoted(dir.file("out.pdf")) + " " +
                          quoted(dir.file("page.html")) + " >" + quoted(dir.file("chromium.log")) +
                          " 2>&1";
        // timeout ends a hanging browser and exits with 124, which then appears in the failure
        // text.
        int rc = run(cmd);
        pdf = readFile(dir.file("out.pdf"));
        // Exit code 0 alone is not accepted; the output must also start with the PDF marker. rfind
        // with position 0 compares only at the very beginning.
        if (rc != 0 || pdf.rfind("%PDF-", 0) != 0)
            failure = "chromium " + extraOptions + " failed (exit " + std::to_string(rc) +
                      "): " + readFile(dir.file("chromium.log")).substr(0, 400);
    }
};

// Chromium's own output: tagged.
const ChromiumPrint& taggedPrint() {
    // The function-local static starts Chromium on the first call and returns the same print on
    // later calls in the process.
    static ChromiumPrint once("");
    return once;
}

// The same page printed with tagging turned off.
const ChromiumPrint& untaggedPrint() {
    static ChromiumPrint once("--disable-pdf-tagging");
    return once;
}

// `bytes` rewritten by QPDF with Info /Creator set to the Info /Producer text.
std::string creatorFromProducer(const std::string& bytes) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // QPDF reads from the caller's memory without copying it, so bytes has to outlive pdf, as it
    // does within this function.
    pdf.processMemoryFile("chromium.pdf", bytes.data(), bytes.size());
    auto info = pdf.getTrailer().getKey("/Info");
    std::string producer = info.getKey("/Producer").getUTF8Value();
    // info is a handle to the dictionary inside the document, so the change takes effect without
    // storing it back in the trailer.
    info.replaceKey("/Creator", QPDFObjectHandle::newString(producer));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buf = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Every structure element of type `type` reachable from the tree root, each counted once.
std::vector<Object> elementsOfType(PdfDocument& doc, const std::string& type) {
    std::vector<Object> found;
    std::set<QPDFObjGen> seen;
    // Goes down through arrays and K entries, also below an element that already matched, so
    // nested elements of the same type are found. Numbers and other leaves end the descent. The
    // results are handles into doc, so they show keys added to the elements afterwards.
    std::function<void(Object)> walk = [&](Object v) {
        // The set of visited object numbers ends cycles and prevents double counting. Direct
        // objects have no number of their own and skip the check.
        if (v.isIndirect() && !seen.insert(v.getObjGen()).second) return;
        if (v.isArray()) {
            for (int i = 0; i < v.getArrayNItems(); ++i) walk(v.getArrayItem(i));
        } else if (v.isDictionary()) {
            if (v.getKey("/S").isName() && v.getKey("/S").getName() == type) found.push_back(v);
            if (v.hasKey("/K")) walk(v.getKey("/K"));
        }
    };
    auto root = doc.catalog()->getKey("/StructTreeRoot");
    if (root.isDictionary()) walk(root.getKey("/K"));
    return found;
}

// Contents may be one stream or an array of streams. The parts are joined with a line break so
// that the last operator of one does not run into the first of the next. Streams that cannot be
// decoded and pages without Contents give empty text.
std::string pageContent(PdfDocument& doc, int page) {
    auto contents = doc.page(page)->getKey("/Contents");
    if (contents.isStream()) return doc.decodeStream(contents).value_or("");
    std::string joined;
    for (int i = 0; contents.isArray() && i < contents.getArrayNItems(); ++i)
        joined += doc.decodeStream(contents.getArrayItem(i)).value_or("") + "\n";
    return joined;
}

// Opening and closing marked-content lines must pair up after wrapping.
void expectBalancedMarkedContent(const std::string& content) {
    int depth = 0;
    forEachLine(content, [&](std::string_view raw) {
        std::string_view line = trimWhiteSpace(raw);
        // Operators are recognised by the end of the trimmed line, so the count relies on each
        // opening or closing operator ending a line of its own.
        if (line.ends_with("BDC") || line.ends_with("BMC")) {
            ++depth;
        } else if (line == "EMC" || line.ends_with(" EMC")) {
            --depth;
        }
        // The final sum alone would accept an EMC that comes before its BMC; checking after each
        // line catches the wrong order as well.
        EXPECT_GE(depth, 0) << raw;
        return true;
    });
    EXPECT_EQ(depth, 0);
}

// Renders both files with pdftoppm and counts differing pixels page by page with ImageMagick.
void expectSameRendering(const std::string& before, const std::string& after, int pages,
                         const std::string& label) {
    TempDir dir;
    writeFile(dir.file("before.pdf"), before);
    writeFile(dir.file("after.pdf"), after);
    for (const char* name : {"before", "after"}) {
        // A failed ASSERT leaves only this helper, not the calling test, which is why callers use
        // it as their last step.
        ASSERT_EQ(run("pdftoppm -r 60 -png " + quoted(dir.file(std::string(name) + ".pdf")) +
                      " " + quoted(dir.file(name)) + " 2>/dev/null"),
                  0)
            << label;
    }
    for (int p = 1; p <= pages; ++p) {
        // pdftoppm pads page numbers to the width of the highest one, so the plain "-1.png" form
        // holds for documents of up to nine pages.
        std::string suffix = "-" + std::to_string(p) + ".png";
        fs::path a = dir.file("before" + suffix), b = dir.file("after" + suffix);
        ASSERT_TRUE(fs::exists(a) && fs::exists(b)) << label << " page " << p;
        // The exit code is ignored because compare also returns nonzero for images that merely
        // differ. The count arrives on stderr, hence the redirection, and "null:" discards the
        // difference image.
        run("compare -metric AE " + quoted(a) + " " + quoted(b) + " null: 2>" +
            quoted(dir.file("ae.txt")));
        std::string ae = readFile(dir.file("ae.txt"));
        // Only the first word is compared, since the count may be followed by a second figure: "0
        // (0)" is cut to "0".
        EXPECT_EQ(ae.substr(0, ae.find_first_of(" \n")), "0")
            << label << " page " << p << ": " << ae;
    }
}

// This has to be a macro because GTEST_SKIP and ASSERT_EQ return from the function they stand in,
// which must be the test body. The print argument is evaluated only after the PATH check, so no
// browser is launched when it is missing.
#define REQUIRE_CHROMIUM_PRINT(print)                                                          \
    do {                                                                                       \
        if (!onPath("chromium"))                                                               \
            GTEST_SKIP() << "chromium is not on PATH (install it with scripts/bootstrap.sh; "  \
                            "it is listed in scripts/packages-chromium.txt)";                  \
        ASSERT_EQ(print.failure, "");                                                          \
    } while (0)

// A missing tool skips the test instead of failing it; as a macro it can leave the test body
// directly.
#define REQUIRE_RENDERERS()                                                                    \
    do {                                                                                       \
        if (!onPath("pdftoppm") || !onPath("compare"))                                         \
            GTEST_SKIP() << "pdftoppm (poppler-utils) or compare (imagemagick) is missing";    \
    } while (0)

// Throws on a parse error, which GoogleTest reports as a failure of the running test, so callers
// can use the document without checking it.
PdfDocument parsed(const std::string& bytes) {
    auto doc = PdfDocument::parseMemory("chromium.pdf", bytes);
    if (!doc) throw std::runtime_error(doc.error().message());
    return std::move(*doc);
}

// Sets only the conformance level and the PDF/UA switch; the other options keep their defaults.
ConversionOptions options(rules::Level level, bool pdfua) {
    ConversionOptions o;
    o.Level = level;
    o.ApplyPDFUA = pdfua;
    return o;
}

// Must match the text validatePDF prints on detection, since the tests search the captured output
// for it.
const std::string kSkiaLine = "PDF appears to be generated by Skia/PDF (e.g. Google Docs)";

} // namespace

TEST(ChromiumReal, DetectionReadsCreatorNotProducer) {
    REQUIRE_CHROMIUM_PRINT(taggedPrint());
    const std::string& original = taggedPrint().pdf;
    {
        auto doc = parsed(original);
        auto info = doc.trailer().getKey("/Info");
        // These two checks secure the premise of the test: the marker is in Producer but not in
        // Creator, so the negative result below can only come from ignoring Producer.
        EXPECT_NE(info.getKey("/Producer").getUTF8Value().find("Skia/PDF"), std::string::npos);
        EXPECT_EQ(info.getKey("/Creator").getUTF8Value().find("Skia/PDF"), std::string::npos);
        ConversionOptions o = options(rules::Level::B, false);
        ConversionRun run;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(validatePDF(doc, o, run));
        // Fetching the output also ends the capture, which has to happen before the next
        // CaptureStdout because only one can be active at a time.
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find(kSkiaLine), std::string::npos);
        EXPECT_FALSE(run.skiaGenerated);
    }
    // Same print, now with the marker in Creator: this time both the message and the flag must
    // appear.
    auto doc = parsed(creatorFromProducer(original));
    ConversionOptions o = options(rules::Level::B, false);
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(validatePDF(doc, o, run));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(kSkiaLine), std::string::npos);
    EXPECT_TRUE(run.skiaGenerated);
}

TEST(ChromiumReal, TaggedFileGetsAltTextAndRendersTheSame) {
    REQUIRE_CHROMIUM_PRINT(taggedPrint());
    REQUIRE_RENDERERS();
    std::string skia = creatorFromProducer(taggedPrint().pdf);
    auto doc = parsed(skia);
    ConversionOptions o = options(rules::Level::A, true);
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    auto valid = validatePDF(doc, o, run);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(valid) << valid.error().message();
    // fixArtifacts reads this flag from run and rewrites page contents only when it is set, so
    // validatePDF has to come first with the same run object.
    ASSERT_TRUE(run.skiaGenerated);

    // The handles are collected before the stage runs, so the same objects can be checked without
    // Alt now and with it afterwards.
    auto figures = elementsOfType(doc, "/Figure");
    ASSERT_EQ(figures.size(), 2u); // the two <img> elements
    for (auto& f : figures) EXPECT_FALSE(f.hasKey("/Alt"));
    auto paragraphs = elementsOfType(doc, "/P");
    // Without this check the later loop over paragraphs would pass on an empty list and prove
    // nothing.
    ASSERT_FALSE(paragraphs.empty());
    int pages = *doc.pageCount();
    ASSERT_EQ(pages, 2);

    ASSERT_TRUE(fixArtifacts(doc, o, run));
    for (auto& f : figures) EXPECT_EQ(f.getKey("/Alt").getUTF8Value(), "Image");
    for (auto& p : paragraphs) EXPECT_FALSE(p.hasKey("/Alt"));

    for (int p = 1; p <= pages; ++p) {
        std::string content = pageContent(doc, p);
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_NE(content.find("/Artifact BMC\n"), std::string::npos);
        expectBalancedMarkedContent(content);
        // A second pass must change nothing: runs wrapped the first time now lie inside marked
        // content, and q/Q lines are not wrapped.
        EXPECT_EQ(wrapUntaggedInArtifact(content), content); // nothing left to wrap
    }
    auto written = doc.writeToMemory();
    ASSERT_TRUE(written) << written.error().message();
    // The baseline is the copy with the changed Creator that was fed to the stage, not Chromium's
    // raw output.
    expectSameRendering(skia, *written, pages, "tagged");
}

TEST(ChromiumReal, UntaggedFileRefusedForLevelAAndWrappedWhole) {
    REQUIRE_CHROMIUM_PRINT(untaggedPrint());
    REQUIRE_RENDERERS();
    std::string skia = creatorFromProducer(untaggedPrint().pdf);
    {
        // Level A is refused even with PDF/UA switched off, because the level itself requires the
        // tag structure.
        auto doc = parsed(skia);
        ConversionOptions a = options(rules::Level::A, false);
        ConversionRun run;
        ::testing::internal::CaptureStdout();
        auto r = validatePDF(doc, a, run);
        ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "the PDF does not contain the required Tag structure (MarkInfo/StructTreeRoot). "
                  "Cannot generate a valid PDF/A-2a or PDF/UA. Try with conformance level B");
    }
    // Starts again from the same bytes with a fresh document and run, so nothing from the refused
    // attempt carries over.
    auto doc = parsed(skia);
    ConversionOptions b = options(rules::Level::B, false);
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    auto valid = validatePDF(doc, b, run);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(valid) << valid.error().message();
    ASSERT_TRUE(run.skiaGenerated);

    int pages = *doc.pageCount();
    ASSERT_TRUE(fixArtifacts(doc, b, run));
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        std::string content = pageContent(doc, p);
        expectBalancedMarkedContent(content);
        // Every drawing line now sits inside an artifact; only q/Q and blanks stay outside.
        int depth = 0;
        // For the lines q, /Artifact BMC, 0 g, EMC, Q the depth goes 0, 1, 1, 0, 0, and 0 g is
        // checked at 1. Requiring exactly 1 also rejects artifacts nested in each other.
        forEachLine(content, [&](std::string_view raw) {
            std::string_view line = trimWhiteSpace(raw);
            if (line == "/Artifact BMC") {
                ++depth;
            } else if (line == "EMC") {
                --depth;
            } else if (!line.empty() && line != "q" && line != "Q") {
                EXPECT_EQ(depth, 1) << raw;
            }
            return true;
        });
    }
    auto written = doc.writeToMemory();
    ASSERT_TRUE(written) << written.error().message();
    expectSameRendering(skia, *written, pages, "untagged");
}

// Runs the whole conversion from file to file instead of single stages. Nothing is rendered here,
// so the rendering tools are not required.
TEST(ChromiumReal, FullConversionWithPdfUa) {
    REQUIRE_CHROMIUM_PRINT(taggedPrint());
    TempDir dir;
    writeFile(dir.file("skia.pdf"), creatorFromProducer(taggedPrint().pdf));
    ::testing::internal::CaptureStdout();
    auto r = FixPDFA(dir.file("skia.pdf"), dir.file("out.pdf"), options(rules::Level::A, true));
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << r.error().message() << "\n" << log;
    EXPECT_NE(log.find(kSkiaLine), std::string::npos);
    // Looked for separately from the result, so that a conversion reported as successful still
    // fails the test if this message was logged.
    EXPECT_EQ(log.find("unable to apply some PDF/UA fixes"), std::string::npos) << log;

    // The checks read the written file back, which shows that the alternative texts and artifact
    // marks reached the output and not just the document in memory.
    auto out = parsed(readFile(dir.file("out.pdf")));
    auto figures = elementsOfType(out, "/Figure");
    ASSERT_EQ(figures.size(), 2u);
    for (auto& f : figures) EXPECT_EQ(f.getKey("/Alt").getUTF8Value(), "Image");
    EXPECT_NE(pageContent(out, 1).find("/Artifact BMC\n"), std::string::npos);
}
