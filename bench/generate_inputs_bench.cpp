// Writes the generated benchmark inputs into a folder (run by scripts/bench.sh):
//   text1000.pdf  1,000 pages of text in non-embedded standard fonts, one image per page
//                 (its own) plus a logo shared by every page;
//   text250.pdf   the same with 250 pages;
//   fonts50.pdf   10 pages using 50 non-embedded font dictionaries with catalogue names.
// Usage: generate_inputs_bench <out-dir>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/pdf_fixtures.h"

namespace {

using nuvra::testing::addPage;
using nuvra::testing::newEmptyPdf;

// Small deterministic generator so the inputs are identical on every machine.
struct Lcg {
    std::uint32_t state;
    // Unsigned arithmetic wraps modulo 2^32, which is part of the generator. From state 42 the
    // first result is 42 * 1664525 + 1013904223 = 1083814273.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// The words hold no parentheses or backslashes, so they can go into a PDF literal string without
// escaping. Keep that true of new entries.
const char* const kWords[] = {"archive", "document", "format", "quarterly", "results", "the",
                              "of", "and", "conformance", "level", "metadata", "page",
                              "report", "budget", "review", "milestone", "customer", "invoice",
                              "delivery", "contract", "section", "figure", "table", "summary"};

// Takes one draw per word, so changing a count shifts everything generated after it. With a fresh
// state of 42 the first word is entry 1083814273 % 24 = 1, "document".
std::string words(Lcg& rng, int count) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i) line += ' ';
        line += kWords[rng.next() % (sizeof kWords / sizeof *kWords)];
    }
    return line;
}

// Stores the data as it is, with no filter. The Flate encoding is applied when write() saves the
// file, so `dict` must not name a /Filter itself.
QPDFObjectHandle flateStream(QPDF& pdf, const std::string& data, const std::string& dict) {
    auto stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    // The keys are merged one by one instead of replacing the dictionary, which keeps the /Length
    // that the stream already has.
    for (auto& [key, value] : QPDFObjectHandle::parse(dict).getDictAsMap())
        stream.getDict().replaceKey(key, value);
    return stream;
}

// Uses one draw for the colour offset and then one per pixel, so a 48-pixel image advances the
// generator by 2,305 steps.
QPDFObjectHandle rgbImage(QPDF& pdf, int size, Lcg& rng) {
    std::string pixels(static_cast<size_t>(size * size * 3), '\0');
    const std::uint32_t base = rng.next();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            size_t i = static_cast<size_t>((y * size + x) * 3);
            // Red rises by 4 per column and wraps every 64 columns, and green does the same by
            // row. The offset from `base` makes the gradients start at different values from image
            // to image.
            pixels[i] = static_cast<char>((x * 4 + base) & 0xff);
            pixels[i + 1] = static_cast<char>((y * 4 + (base >> 8)) & 0xff);
            // The top byte is taken because the low bits of such a generator repeat in short
            // cycles; the lowest one merely alternates.
            pixels[i + 2] = static_cast<char>(rng.next() >> 24); // noise keeps it realistic
        }
    return flateStream(pdf, pixels,
                       "<< /Type /XObject /Subtype /Image /Width " + std::to_string(size) +
                           " /Height " + std::to_string(size) +
                           " /ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
}

void write(QPDF& pdf, const std::filesystem::path& path) {
    QPDFWriter w(pdf, path.string().c_str());
    // Without a static ID the file's /ID would differ from run to run, and so would the bytes.
    w.setStaticID(true);
    w.setCompressStreams(true);
    w.setStreamDataMode(qpdf_s_compress);
    w.write();
    std::printf("wrote %s\n", path.string().c_str());
}

void textDocument(const std::filesystem::path& path, int pages) {
    auto pdf = newEmptyPdf();
    // The seed is fixed and the draws do not depend on `pages`, so the 250-page file has the same
    // content as the first 250 pages of the 1,000-page one. The logo is drawn before the loop and
    // keeps that property.
    Lcg rng{42};
    auto fonts = QPDFObjectHandle::newDictionary();
    const char* names[] = {"Times-Roman", "Times-Bold", "Helvetica", "Courier"};
    for (int i = 0; i < 4; ++i)
        fonts.replaceKey("/F" + std::to_string(i + 1), nuvra::testing::addType1Font(*pdf, names[i]));
    auto logo = pdf->makeIndirectObject(rgbImage(*pdf, 48, rng));
    for (int page = 1; page <= pages; ++page) {
        auto image = pdf->makeIndirectObject(rgbImage(*pdf, 96, rng));
        auto xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Logo", logo);
        xobjects.replaceKey("/Im", image);
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        resources.replaceKey("/XObject", xobjects);
        // Each image is scaled inside its own q/Q pair; otherwise its matrix would also apply to
        // the text that follows.
        std::string content = "q 40 0 0 40 520 740 cm /Logo Do Q\nq 150 0 0 150 400 80 cm /Im Do Q\n";
        content += "BT /F2 16 Tf 56 740 Td (Chapter " + std::to_string(page) + ") Tj ET\n";
        for (int line = 0; line < 42; ++line) {
            int font = line % 7 == 0 ? 2 : (line % 11 == 0 ? 4 : 1);
            content += "BT /F" + std::to_string(font) + " 10 Tf 56 " +
                       std::to_string(710 - line * 14) + " Td (" + words(rng, 12) + ") Tj ET\n";
        }
        // The page is added with empty content, and its /Contents is then pointed at a stream made
        // here.
        auto pageObj = addPage(*pdf, "", resources);
        pageObj.replaceKey("/Contents", flateStream(*pdf, content, "<< >>"));
    }
    write(*pdf, path);
}

void fontDocument(const std::filesystem::path& path) {
    // 50 font dictionaries, each with its own name spelling (as separate producers write them).
    const char* names[] = {"Arial", "ArialMT", "Arial,Bold", "Arial-BoldMT", "Arial,Italic",
                           "Arial-ItalicMT", "Arial,BoldItalic", "ArialNarrow", "Helvetica",
                           "Helvetica-Bold", "Verdana", "Tahoma", "TrebuchetMS", "SegoeUI",
                           "SegoeUI-Bold", "SegoeUI-Italic", "MyriadPro-Regular", "Futura",
                           "GillSans", "Times", "Times-Roman", "Times-Bold", "Times-Italic",
                           "Times-BoldItalic", "TimesNewRoman", "TimesNewRomanPSMT",
                           "TimesNewRomanPSMT,Bold", "TimesNewRoman,Italic", "Courier",
                           "Courier-Bold", "CourierNew", "CourierNewPSMT", "CourierNew,Italic",
                           "CourierNew,BoldItalic", "Calibri", "Calibri,Bold", "Calibri,Italic",
                           "Calibri,BoldItalic", "Cambria", "Cambria,Bold", "Cambria,Italic",
                           "Cambria,BoldItalic", "Garamond", "Garamond,Italic", "Symbol",
                           "ZapfDingbats", "Wingdings", "Webdings", "ArialBlack",
                           "SegoeUISemibold"};
    // The loops below count to a literal 50, so a change in the list must fail to compile until
    // they are adjusted.
    static_assert(sizeof names / sizeof *names == 50);
    auto pdf = newEmptyPdf();
    auto fonts = QPDFObjectHandle::newDictionary();
    for (int i = 0; i < 50; ++i) {
        auto font = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding >>");
        font.replaceKey("/BaseFont", QPDFObjectHandle::newName(std::string("/") + names[i]));
        // Being indirect, each font is written once and shared by the ten pages.
        fonts.replaceKey("/F" + std::to_string(i), pdf->makeIndirectObject(font));
    }
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    for (int page = 0; page < 10; ++page) {
        std::string content;
        // Every page shows all 50 fonts, one line each, from y = 780 down to 780 - 49 * 15 = 45.
        for (int i = 0; i < 50; ++i)
            content += "BT /F" + std::to_string(i) + " 9 Tf 40 " + std::to_string(780 - i * 15) +
                       " Td (" + names[i] + ": The quick brown fox jumps over the lazy dog) Tj ET\n";
        addPage(*pdf, content, resources);
    }
    write(*pdf, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
        return 2;
    }
    std::filesystem::path out(argv[1]);
    // The folder must exist before the writer opens its files. An existing folder is no error.
    std::filesystem::create_directories(out);
    textDocument(out / "text1000.pdf", 1000);
    textDocument(out / "text250.pdf", 250);
    fontDocument(out / "fonts50.pdf");
    return 0;
}
