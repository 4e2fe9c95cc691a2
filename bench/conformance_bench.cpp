// Cost of the conformance pass (object walk plus one tokenizing pass over every content stream)
// on a generated document whose pages carry dense text and path content, against the floor of
// parsing the document and writing it again. Usage: conformance_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <qpdf/QPDF.hh>

#include "fixer/conformance/conformance.h"
#include "fixer/pdf_document.h"
#include "support/pdf_fixtures.h"

using namespace nuvra::fixer;
using namespace nuvra::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Builds one page's content: 60 text lines, each followed by a stroked path, inside one q/Q pair.
// The page number only shifts the start of the strokes, by page % 9, so pages 0 and 9 are
// identical.
std::string pageContent(int page) {
    std::string c = "q 0.1 0 0 0.1 0 0 cm\n";
    for (int line = 0; line < 60; ++line) {
        c += "BT /F1 10 Tf 1 0 0 1 72 " + std::to_string(720 - line * 11) + " Tm ";
        c += "[(Lorem ipsum dolor) -250 (sit amet, consectetur) 120 (adipiscing elit)] TJ ET\n";
        c += "0.5 w 0 0 1 RG 72 " + std::to_string(page % 9 + line) + " m 540 10 l S\n";
    }
    return c + "Q\n";
}

std::string buildDocument(int pages) {
    auto pdf = newEmptyPdf();
    auto font = addType1Font(*pdf, "Helvetica");
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    for (int i = 0; i < pages; ++i) {
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        addPage(*pdf, pageContent(i), resources);
    }
    return writePdf(*pdf);
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv) {
    int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    // atoi returns 0 for text that is not a number, so "abc" falls back to 1000 just as "-5" does.
    if (pages <= 0) pages = 1000;
    std::string bytes = buildDocument(pages);
    // Page 0 stands for all pages in the size figure. Others can be a few bytes longer, as more of
    // their stroke coordinates have two digits.
    std::printf("document: %d pages, %zu bytes, %zu bytes of content per page\n", pages,
                bytes.size(), pageContent(0).size());

    auto start = Clock::now();
    auto floor = PdfDocument::parseMemory("bench.pdf", bytes);
    if (!floor || !floor->writeToMemory()) return 1;
    double floorTime = seconds(start);

    // A second parse gives the pass a document that the floor measurement has not touched, and it
    // stays outside the timed span.
    auto doc = PdfDocument::parseMemory("bench.pdf", bytes);
    if (!doc) return 1;
    ConversionOptions options;
    options.Conformance = "b";
    start = Clock::now();
    auto r = enforceConformanceRules(*doc, options);
    double passTime = seconds(start);
    if (!r) {
        std::fprintf(stderr, "pass failed: %s\n", r.error().message().c_str());
        return 1;
    }
    std::printf("parse + write (floor):   %8.3f s\n", floorTime);
    // The rate counts uncompressed content: 1,000 pages of 10,000 bytes in 0.5 s would print as 20
    // MB/s.
    std::printf("conformance pass:        %8.3f s  (%.2f x the floor, %.1f MB/s of content)\n",
                passTime, passTime / floorTime,
                pages * pageContent(0).size() / passTime / 1e6);
    return 0;
}
