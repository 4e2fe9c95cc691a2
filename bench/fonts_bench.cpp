// Font stage benchmark: a document with 20 non-embedded font dictionaries served by 5 catalogue
// files, converted in process (parse + font stage + write) and through FixPDFA, against plain
// QPDF parse + write of the same input and of the converted output.
// Usage: fonts_bench [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "fixer/conversion_options.h"
#include "fixer/fixer.h"
#include "fixer/fonts/fonts.h"
#include "fixer/pdf/document.h"
#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;
using Clock = std::chrono::steady_clock;

namespace {

// 20 fonts over arimo, tinos, cousine, carlito and caladea, one page each.
std::string makeInput() {
    const std::vector<std::string> names = {
        "Helvetica",   "Arial",          "ArialMT",       "Verdana",           "Tahoma",
        "Times-Roman", "Times",          "TimesNewRoman", "TimesNewRomanPSMT", "Courier",
        "CourierNew",  "CourierNewPSMT", "Calibri",       "ABCDEF+Calibri",    "BCDEFG+Calibri",
        "Cambria",     "ABCDEF+Cambria", "Helvetica",     "Times-Roman",       "Courier"};
    auto pdf = nuvra::testing::newEmptyPdf();
    for (size_t i = 0; i < names.size(); ++i) {
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", nuvra::testing::addType1Font(*pdf, names[i]));
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        nuvra::testing::addPage(
            *pdf, "BT /F1 12 Tf 72 720 Td (The quick brown fox " + std::to_string(i) + ") Tj ET",
            resources);
    }
    return nuvra::testing::writePdf(*pdf);
}

// `qpdf in out`: parse and write with the library defaults, file to file.
void qpdfRoundTrip(const std::string& in, const std::string& out) {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(in.c_str());
    QPDFWriter w(q, out.c_str());
    w.write();
}

// Parse, font stage, write: file to file.
void convertInProcess(const std::string& in, const std::string& out) {
    FILE* input = std::fopen(in.c_str(), "rb");
    FILE* output = std::fopen(out.c_str(), "wb");
    if (!input || !output) std::abort();
    auto doc = PdfDocument::parseFile(in, input);
    if (!doc) std::abort();
    ConversionRun run;
    if (!processFonts(*doc, ConversionOptions{}, run)) std::abort();
    if (!doc->write(output, out)) std::abort();
    std::fclose(output);
    std::fclose(input);
}

// Runs `work` with standard output (the engine log) sent to /dev/null; returns milliseconds.
double timed(const std::function<void()>& work) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    auto start = Clock::now();
    work();
    auto end = Clock::now();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(devnull);
    close(saved);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Series {
    double first = 0;
    std::vector<double> rest;
    double median() {
        if (rest.empty()) return first;
        std::sort(rest.begin(), rest.end());
        return rest[rest.size() / 2];
    }
};

Series measure(int iterations, const std::function<void()>& work) {
    Series s;
    s.first = timed(work);
    for (int i = 1; i < iterations; ++i) s.rest.push_back(timed(work));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    std::string input = makeInput();
    nuvra::testing::TempDir dir;
    nuvra::testing::writeFile(dir.file("in.pdf"), input);

    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    const std::string copy = dir.file("copy.pdf"), fixed = dir.file("fixed.pdf");
    // The first conversion of the process also pays for the one-time catalogue preparation.
    Series stage = measure(iterations, [&] { convertInProcess(in, out); });
    Series fix = measure(iterations, [&] {
        if (!FixPDFA(in, fixed, ConversionOptions{})) std::abort(); // level B
    });
    Series floorIn = measure(iterations, [&] { qpdfRoundTrip(in, copy); });
    Series floorOut = measure(iterations, [&] { qpdfRoundTrip(out, copy); });

    std::printf("input %zu bytes, converted %zu bytes, %d iterations (first run / median of the "
                "rest, ms)\n",
                input.size(), nuvra::testing::readFile(out).size(), iterations);
    std::printf("parse + fonts + write   %8.2f / %8.2f\n", stage.first, stage.median());
    std::printf("FixPDFA (all stages)    %8.2f / %8.2f\n", fix.first, fix.median());
    std::printf("qpdf in.pdf (floor)     %8.2f / %8.2f\n", floorIn.first, floorIn.median());
    std::printf("qpdf converted.pdf      %8.2f / %8.2f\n", floorOut.first, floorOut.median());
    std::printf("ratio conversion / qpdf on the input     %.1f\n",
                stage.median() / floorIn.median());
    std::printf("ratio conversion / qpdf on the converted %.1f\n",
                stage.median() / floorOut.median());
    return 0;
}
