#include "support/font_fixture.h"

#include <cstdio>
#include <map>

#include <qpdf/Buffer.hh>

#include "fixer/fonts/font_glyphs.h"
#include "fixer/fonts/to_unicode.h"
#include "support/pdfa_fixture.h"

namespace nuvra::testing {

namespace {

QPDFObjectHandle firstPage(QPDF& pdf) { return pdf.getAllPages().at(0); }

} // namespace

QPDFObjectHandle pageFont(QPDF& pdf, const std::string& name) {
    return firstPage(pdf).getKey("/Resources").getKey("/Font").getKey(name);
}

QPDFObjectHandle descendantFont(QPDF& pdf, const std::string& name) {
    return pageFont(pdf, name).getKey("/DescendantFonts").getArrayItem(0);
}

void setPageContent(QPDF& pdf, const std::string& content) {
    firstPage(pdf).replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
}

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
        for (char c : std::string("Hello")) {
            const std::uint32_t glyph = glyphs.glyphFor(static_cast<char32_t>(c));
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", glyph);
            codes += hex;
            widths[glyph] = glyphs.widthOf(glyph);
            text[glyph] = static_cast<char32_t>(c);
        }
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
        cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor.shallowCopy()));
        cidFont.replaceKey("/W", w);
        QPDFObjectHandle composite =
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
        composite.replaceKey("/BaseFont", simple.getKey("/BaseFont"));
        QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
        descendants.appendItem(pdf.makeIndirectObject(cidFont));
        composite.replaceKey("/DescendantFonts", descendants);
        composite.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(
                                               &pdf, fixer::fonts::writeToUnicode(text, 2)));
        firstPage(pdf).getKey("/Resources").getKey("/Font").replaceKey(
            "/F1", pdf.makeIndirectObject(composite));
        setPageContent(pdf, "BT\n/F1 24 Tf\n72 700 Td\n<" + codes + "> Tj\nET\n");
    });
}

} // namespace nuvra::testing
