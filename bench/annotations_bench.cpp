// Throughput of the annotation stage on a generated form of 1,000 pages, each with 20 text
// fields holding only a value (their appearances are made from the value), 10 check boxes with
// appearances, 10 links with actions to keep or remove and 10 markup annotations without
// appearance. Usage: annotations_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <qpdf/QPDF.hh>

#include "bench_util.h"
#include "fixer/annotations/annotations.h"
#include "support/pdf_fixtures.h"

using namespace nuvra::fixer;
using namespace nuvra::testing;
using namespace nuvra::bench;

namespace {

// Builds the whole form in memory and returns it as PDF bytes. The index i alone fixes the kind of
// an annotation: 0-19 text field, 20-29 check box, 30-39 link, 40-49 square. Later conditions in
// the loop repeat these bounds, so they must change together with the branches.
std::string buildDocument(int pages) {
    auto pdf = newEmptyPdf();
    std::string widths = "[";
    // One width for each code from 32 to 126, which makes 95 entries. That must equal /LastChar -
    // /FirstChar + 1 in the font dictionary below.
    for (int c = 32; c <= 126; ++c) widths += " 556";
    widths += " ]";
    auto fontFile = pdf->newStream(std::string("font"));
    auto descriptor = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /Arimo >>"));
    descriptor.replaceKey("/FontFile2", fontFile);
    auto font = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arimo /FirstChar 32 /LastChar 126 "
        "/Encoding /WinAnsiEncoding /Widths " + widths + " >>"));
    font.replaceKey("/FontDescriptor", descriptor);
    // A single appearance stream serves the check boxes of every page, so adding pages adds
    // references to it and no further copies.
    auto tick = pdf->newStream(std::string("0 g 1 1 12 12 re S"));
    tick.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[ 0 0 14 14 ]"));

    auto fields = QPDFObjectHandle::newArray();
    for (int p = 0; p < pages; ++p) {
        auto page = addPage(*pdf, "BT /F1 12 Tf 50 780 Td (Form page) Tj ET");
        auto annots = QPDFObjectHandle::newArray();
        for (int i = 0; i < 50; ++i) {
            // Each rectangle is 12 points high with a gap of 2 to the next: i = 0 spans y 40 to
            // 52, i = 1 spans 54 to 66, and i = 49 ends at 738.
            std::string y = std::to_string(40 + i * 14);
            std::string rect = "/Rect [ 50 " + y + " 250 " + std::to_string(52 + i * 14) + " ]";
            std::string body;
            if (i < 20)
                body = "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (f" + std::to_string(p) +
                       "_" + std::to_string(i) + ") /V (Value of field " + std::to_string(i) +
                       ") /DA (/Helv 0 Tf 0 g) /Q 1 " + rect + " >>";
            else if (i < 30)
                body = "<< /Type /Annot /Subtype /Widget /FT /Btn /F 4 /AS /On " + rect + " >>";
            else if (i < 40)
                body = "<< /Type /Annot /Subtype /Link " + rect + " /A << /S /" +
                       (i % 2 ? "URI /URI (https://example.org/)" : "JavaScript /JS (1)") +
                       " >> /AA << /E << /S /Launch >> >> >>";
            else
                body = "<< /Type /Annot /Subtype /Square /C [ 1 0 0 ] " + rect + " >>";
            // The annotation has to be indirect because a widget goes into both /Annots and
            // /Fields. Both arrays then refer to one object, and the /AP added below is seen
            // through either.
            auto annot = pdf->makeIndirectObject(QPDFObjectHandle::parse(body));
            // The state name /On must match the /AS value given to check boxes above, since /AS
            // selects the entry of /N to show.
            if (i >= 20 && i < 30) {
                auto states = QPDFObjectHandle::newDictionary();
                states.replaceKey("/On", tick);
                auto ap = QPDFObjectHandle::newDictionary();
                ap.replaceKey("/N", states);
                annot.replaceKey("/AP", ap);
            }
            if (i < 30) fields.appendItem(annot);
            annots.appendItem(annot);
        }
        page.replaceKey("/Annots", annots);
    }
    auto dr = QPDFObjectHandle::newDictionary();
    auto drFonts = QPDFObjectHandle::newDictionary();
    // The text fields name /Helv in their /DA strings, and that name is looked up here, in the
    // form's default resources.
    drFonts.replaceKey("/Helv", font);
    dr.replaceKey("/Font", drFonts);
    auto form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    form.replaceKey("/DR", dr);
    form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    pdf->getRoot().replaceKey("/AcroForm", pdf->makeIndirectObject(form));
    return writePdf(*pdf);
}

} // namespace

int main(int argc, char** argv) {
    int pages = pagesArgument(argc, argv, 1000);
    std::string bytes = buildDocument(pages);
    std::fprintf(stderr, "document: %d pages, 50 annotations a page, %zu bytes\n", pages, bytes.size());

    auto start = Clock::now();
    auto doc = PdfDocument::parseMemory("bench", bytes);
    if (!doc) return 1;
    double parse = seconds(start);
    ConversionOptions options;
    start = Clock::now();
    // Standard output is not restored afterwards, which is why the figures go to standard error.
    std::freopen("/dev/null", "w", stdout); // the stage logs a line per field
    ConversionRun run;
    // The result is examined only after the write, so a failed stage still gets its timings
    // printed, with the error message in place of "ok".
    auto r = processAnnotations(*doc, options, run);
    double stage = seconds(start);
    start = Clock::now();
    auto written = doc->writeToMemory();
    double write = seconds(start);
    std::fprintf(stderr, "parse %.3f s, annotation stage %.3f s (%s), write %.3f s, output %zu bytes\n",
                 parse, stage, r ? "ok" : r.error().message().c_str(), write,
                 written ? written->size() : 0);
    return r && written ? 0 : 1;
}
