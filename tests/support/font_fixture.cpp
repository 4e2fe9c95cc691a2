/*
 * Makes test PDFs with particular kinds of embedded font by altering the document that
 * conformingPdfA produces. One builder swaps the page font's program for NimbusSans read from the
 * system's font folders; the other wraps the existing TrueType program in a composite font and
 * rewrites the page text to match. In both, widths are taken from the program that gets embedded,
 * so that dictionary and program agree. The small accessors work on the first page and are used by
 * the builders as well.
 */
#include "support/font_fixture.h"

#include <cstdio>
#include <map>

#include <qpdf/Buffer.hh>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/to_unicode.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/fonts/programs/ttf_metrics.h"
#include "support/freetype_widths.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::testing {

namespace {

QPDFObjectHandle firstPage(QPDF& pdf) { return pdf.getAllPages().at(0); }

const char* const kNimbusType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kNimbusOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The three parts PDF states the lengths of in a Type 1 /FontFile: the clear text up to and
// including eexec and its end of line, the encrypted part, and the zeros and cleartomark after.
struct Type1Parts {
    std::size_t clear = 0, encrypted = 0, trailer = 0;
};
// Returns three zeros if there is no eexec; otherwise the parts add up to the program's size. For
// "eexec", a newline, four encrypted bytes, "00", a newline and "cleartomark" the lengths are 6, 4
// and 14.
Type1Parts type1Parts(const std::string& program) {
    Type1Parts parts;
    std::size_t eexec = program.find("eexec");
    if (eexec == std::string::npos) return parts;
    std::size_t at = eexec + 5;
    while (at < program.size() && (program[at] == '\r' || program[at] == '\n')) ++at;
    // Searches from the end, so that an earlier match is not taken for the closing one. If there
    // is none, the trailer is whatever zeros and line ends close the program.
    std::size_t end = program.rfind("cleartomark");
    if (end == std::string::npos) end = program.size();
    std::size_t trailer = end;
    // Walks back over the zeros and line ends before cleartomark, which belong to the trailer, and
    // stops at the start of the encrypted part at the latest.
    while (trailer > at && (program[trailer - 1] == '0' || program[trailer - 1] == '\n' ||
                            program[trailer - 1] == '\r'))
        --trailer;
    parts.clear = at;
    parts.encrypted = trailer - at;
    parts.trailer = program.size() - trailer;
    return parts;
}

} // namespace

// Joins the glyph names of the Type 1 program, each with a slash in front as a descriptor's
// /CharSet lists them, and leaves out .notdef.
std::string nimbusCharSet() {
    std::string listed;
    for (const auto& [name, advance] : fixer::glyphAdvancesByName(readFile(kNimbusType1)))
        if (name != ".notdef") listed += "/" + name;
    return listed;
}

std::string type1PdfA(NamedProgram kind, const std::string& level) {
    return alteredPdf(conformingPdfA(level), [kind](QPDF& pdf) {
        const std::string type1 = readFile(kNimbusType1);
        // The OpenType file is not embedded whole: a /Type1C stream holds a bare CFF program, so
        // just the "CFF " table is taken.
        const std::string program =
            kind == NamedProgram::Type1
                ? type1
                : std::string(fixer::sfntTable(readFile(kNimbusOpenType), "CFF "));
        // Widths are found in two steps, from code to glyph name through WinAnsi and from name to
        // advance, because these programs identify glyphs by name.
        const std::map<std::string, long> advances = fixer::glyphAdvancesByName(program);
        const fixer::fonts::CodeNames names =
            fixer::fonts::baseEncodingNames(fixer::fonts::BaseEncoding::WinAnsi);
        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        // The range must match /FirstChar and /LastChar below, which makes 95 entries. A code
        // whose name the program lacks still gets a 0, as a gap would shift the widths after it.
        for (int code = 32; code <= 126; ++code) {
            auto found = advances.find(names[static_cast<std::size_t>(code)]);
            widths.appendItem(QPDFObjectHandle::newInteger(found == advances.end() ? 0 : found->second));
        }
        // A QPDF object handle refers to the object in the document, so the replaceKey calls on
        // the font and its descriptor change the PDF itself.
        QPDFObjectHandle font = pageFont(pdf);
        font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
        font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/NimbusSans-Regular"));
        font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
        font.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(32));
        font.replaceKey("/LastChar", QPDFObjectHandle::newInteger(126));
        font.replaceKey("/Widths", widths);
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        // A descriptor may carry only one font program, so the TrueType one goes before /FontFile
        // or /FontFile3 is added.
        descriptor.removeKey("/FontFile2");
        descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/NimbusSans-Regular"));
        QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program);
        // The three lengths apply to a Type 1 program in /FontFile; /FontFile3 names its format in
        // /Subtype instead.
        if (kind == NamedProgram::Type1) {
            const Type1Parts parts = type1Parts(program);
            file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(
                                                      static_cast<long long>(parts.clear)));
            file.getDict().replaceKey("/Length2", QPDFObjectHandle::newInteger(
                                                      static_cast<long long>(parts.encrypted)));
            file.getDict().replaceKey("/Length3", QPDFObjectHandle::newInteger(
                                                      static_cast<long long>(parts.trailer)));
            descriptor.replaceKey("/FontFile", pdf.makeIndirectObject(file));
        } else {
            file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1C"));
            descriptor.replaceKey("/FontFile3", pdf.makeIndirectObject(file));
        }
    });
}

QPDFObjectHandle pageFont(QPDF& pdf, const std::string& name) {
    return firstPage(pdf).getKey("/Resources").getKey("/Font").getKey(name);
}

// Works on a composite font only; a Type0 font has exactly one descendant, hence item 0.
QPDFObjectHandle descendantFont(QPDF& pdf, const std::string& name) {
    return pageFont(pdf, name).getKey("/DescendantFonts").getArrayItem(0);
}

// Replaces the page's whole content, so the new text must select its font itself.
void setPageContent(QPDF& pdf, const std::string& content) {
    firstPage(pdf).replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
}

// Undoes the stream's filters, including lossy ones, and copies the bytes out before the buffer is
// released. QPDF throws if the data cannot be decoded.
std::string streamData(QPDFObjectHandle stream) {
    auto buffer = stream.getStreamData(qpdf_dl_all);
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string compositePdfA(const std::string& level) {
    return alteredPdf(conformingPdfA(level), [](QPDF& pdf) {
        QPDFObjectHandle simple = pageFont(pdf);
        QPDFObjectHandle descriptor = simple.getKey("/FontDescriptor");
        const std::string program = streamData(descriptor.getKey("/FontFile2"));
        const fixer::fonts::FontGlyphs glyphs(program);
        std::string codes;
        std::map<std::uint32_t, long long> widths;
        fixer::fonts::CodeUnicodeMap text;
        // Glyph numbers serve as the codes: /Identity-H reads two bytes as a CID and the identity
        // /CIDToGIDMap takes the CID as the glyph, so glyph 43 is written 002B. The repeated "l"
        // adds a second code to the text but no second entry to the maps.
        for (char c : std::string("Hello")) {
            const std::uint32_t glyph = glyphs.glyphFor(static_cast<char32_t>(c));
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", glyph);
            codes += hex;
            widths[glyph] = glyphs.widthOf(glyph);
            text[glyph] = static_cast<char32_t>(c);
        }
        // Each glyph gets its own group in /W, a CID followed by an array of one width, so glyph
        // 43 with width 722 would give 43 [722].
        QPDFObjectHandle w = QPDFObjectHandle::newArray();
        for (const auto& [glyph, width] : widths) {
            w.appendItem(QPDFObjectHandle::newInteger(glyph));
            QPDFObjectHandle one = QPDFObjectHandle::newArray();
            one.appendItem(QPDFObjectHandle::newInteger(width));
            w.appendItem(one);
        }
        QPDFObjectHandle cidFont = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
        cidFont.replaceKey("/BaseFont", simple.getKey("/BaseFont"));
        // The copy gives the CID font a descriptor of its own; its /FontFile2 still refers to the
        // same program stream.
        cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor.shallowCopy()));
        cidFont.replaceKey("/W", w);
        QPDFObjectHandle composite =
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
        composite.replaceKey("/BaseFont", simple.getKey("/BaseFont"));
        QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
        descendants.appendItem(pdf.makeIndirectObject(cidFont));
        composite.replaceKey("/DescendantFonts", descendants);
        // Glyph numbers say nothing about characters, so this map is what lets a reader get
        // "Hello" back from the codes.
        composite.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(
                                               &pdf, fixer::fonts::writeToUnicode(text, 2)));
        // The font must go under /F1, the name that the new content selects.
        firstPage(pdf).getKey("/Resources").getKey("/Font").replaceKey(
            "/F1", pdf.makeIndirectObject(composite));
        // The old content was written for the simple font's codes, so it is replaced together with
        // the font.
        setPageContent(pdf, "BT\n/F1 24 Tf\n72 700 Td\n<" + codes + "> Tj\nET\n");
    });
}

} // namespace nuvra::testing
