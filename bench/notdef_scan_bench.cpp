// Throughput of the .notdef scan, of the artifact wrapping and of the PDF/A rule pass (object
// walk and a check of every content stream) over a generated document of
// 1,000 pages laid out like a Skia/PDF print (one operator per line, Type0 text in hex strings,
// marked content around text with untagged drawing between). Usage: notdef_scan_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <qpdf/QPDF.hh>

#include "bench_util.h"
#include "fixer/accessibility/accessibility.h"
#include "fixer/checks/notdef_text.h"
#include "fixer/conformance/conformance.h"
#include "support/pdf_fixtures.h"

using namespace nuvra::fixer;
using namespace nuvra::testing;
using namespace nuvra::bench;

namespace {

std::string pageContent(int page) {
    std::string c = ".24 0 0 -.24 0 792 cm\nq\n115.6 115.6 2316.7 3066.7 re\nW* n\n";
    for (int block = 0; block < 40; ++block) {
        c += "q\n3.125 0 0 3.125 115.625 115.625 cm\n0 0 0 RG 0 0 0 rg\n/G3 gs\n";
        c += "/P <</MCID " + std::to_string(block) + " >>BDC\nBT\n/F1 16 Tf\n";
        c += "1 0 0 -1 8 " + std::to_string(50 + block * 18) + " Tm\n";
        c += "<00240049005700480055000300570048005B0057> Tj\n";
        c += "10.67 0 Td [<0003> -250 <00530044005500440004>] TJ\nET\nQ\nEMC\n";
        c += "q\n0.5 w\n10 " + std::to_string(page % 7 + block) + " m\n200 10 l\nS\nQ\n";
    }
    return c + "Q\n";
}

std::string buildDocument(int pages) {
    auto pdf = newEmptyPdf();
    auto font = pdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /Bench >>"));
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    for (int i = 0; i < pages; ++i) {
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        addPage(*pdf, pageContent(i), resources);
    }
    return writePdf(*pdf); // content streams Flate-compressed by the writer
}

} // namespace

int main(int argc, char** argv) {
    int pages = pagesArgument(argc, argv, 1000);
    std::string bytes = buildDocument(pages);
    std::printf("document: %d pages, %zu bytes, %zu bytes of content per page\n", pages,
                bytes.size(), pageContent(0).size());

    auto doc = PdfDocument::parseMemory("bench.pdf", bytes);
    if (!doc) {
        std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
        return 1;
    }
    auto start = Clock::now();
    ContentFactsCache facts;
    auto scanned = checkNotDefGlyphs(*doc, facts);
    double scanTime = seconds(start);
    if (!scanned) {
        std::fprintf(stderr, "scan failed: %s\n", scanned.error().message().c_str());
        return 1;
    }
    std::printf("notdef scan (decode + scan):        %8.3f s  %10.0f pages/s\n", scanTime,
                pages / scanTime);

    // Line scan alone, on content decoded beforehand.
    std::string content = pageContent(0);
    const FontNameSet type0{"F1"};
    start = Clock::now();
    for (int i = 0; i < pages; ++i)
        if (!parseStreamForNotDef(content, type0)) return 1;
    double lineTime = seconds(start);
    std::printf("line scan only:                     %8.3f s  %10.0f pages/s\n", lineTime,
                pages / lineTime);

    // Wrapping alone, on content decoded beforehand.
    size_t outBytes = 0;
    start = Clock::now();
    for (int i = 0; i < pages; ++i) outBytes += wrapUntaggedInArtifact(content).size();
    double wrapTime = seconds(start);
    std::printf("wrapping only:                      %8.3f s  %10.0f pages/s (%zu bytes out)\n",
                wrapTime, pages / wrapTime, outBytes);

    // The whole Skia/PDF stage: decode, wrap, compress and replace every page's content.
    start = Clock::now();
    ConversionRun skiaRun;
    skiaRun.skiaGenerated = true;
    auto fixed = fixArtifacts(*doc, ConversionOptions{}, skiaRun);
    double stageTime = seconds(start);
    if (!fixed) {
        std::fprintf(stderr, "fixArtifacts failed: %s\n", fixed.error().message().c_str());
        return 1;
    }
    std::printf("fixArtifacts (decode+wrap+deflate): %8.3f s  %10.0f pages/s\n", stageTime,
                pages / stageTime);

    // The PDF/A rule pass on the unchanged document: content that conforms is only scanned.
    auto fresh = PdfDocument::parseMemory("bench.pdf", bytes);
    if (!fresh) return 1;
    ConversionOptions options;
    options.Level = rules::Level::B;
    start = Clock::now();
    ConversionRun freshRun;
    auto enforced = enforceConformanceRules(*fresh, options, freshRun);
    double rulesTime = seconds(start);
    if (!enforced) {
        std::fprintf(stderr, "conformance pass failed: %s\n", enforced.error().message().c_str());
        return 1;
    }
    std::printf("conformance pass (walk+decode+scan): %7.3f s  %10.0f pages/s\n", rulesTime,
                pages / rulesTime);
    return 0;
}
