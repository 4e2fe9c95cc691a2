// The content family: each row adds content (and resources) to the engine's conforming output
// and expects exactly the rule the addition breaks (or none, for content that must not raise an
// alarm).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using Object = QPDFObjectHandle;

// The handle shares the page object with the document, so changes made through it reach the PDF. A
// document without pages makes at() throw.
Object firstPage(QPDF& pdf) { return pdf.getAllPages().at(0); }

void addResource(Object resources, const std::string& category, const std::string& name,
                 Object value) {
    // An absent category reads as null, which is not a dictionary, so it is created first. An
    // existing one is kept with its other names; only an entry of the same name is replaced.
    if (!resources.getKey(category).isDictionary())
        resources.replaceKey(category, Object::newDictionary());
    resources.getKey(category).replaceKey(name, value);
}

// The first page's content with `content` drawn after it, as a stream of its own.
void drawOnPage(QPDF& pdf, const std::string& content) {
    Object page = firstPage(pdf);
    Object contents = page.getKey("/Contents");
    // /Contents may be one stream or an array of them. Both end up in a new array with the added
    // stream last, so the page's own drawing still comes first.
    Object all = Object::newArray();
    if (contents.isArray())
        for (auto& item : contents.aitems()) all.appendItem(item);
    else
        all.appendItem(contents);
    all.appendItem(Object::newStream(&pdf, content));
    page.replaceKey("/Contents", all);
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A CMYK profile header on the output intent's profile data: enough for the check.
Object cmykSpace(QPDF& pdf) {
    Object intent = pdf.getRoot().getKey("/OutputIntents").getArrayItem(0);
    // The profile is taken with its filters decoded, because the header bytes can only be patched
    // in plain data. The new stream then holds it unfiltered.
    auto data = intent.getKey("/DestOutputProfile").getStreamData(qpdf_dl_generalized);
    std::string profile(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // In an ICC header, bytes 12 to 15 are the device class and 16 to 19 the colour space. Eight
    // bytes replace eight, so every later offset stays valid.
    profile.replace(12, 8, "prtrCMYK");
    Object stream = Object::newStream(&pdf, profile);
    // /N has to match the four components of the colour space now named in the header.
    stream.getDict().replaceKey("/N", Object::newInteger(4));
    // The result is [/ICCBased stream]. The stream sits at index 1, where the CMYK output intent
    // row picks it up.
    Object space = Object::parse("[/ICCBased]");
    space.appendItem(stream);
    return space;
}

// A form drawing `content` with resources of its own, drawn by the page as /Fm9.
void drawForm(QPDF& pdf, const std::string& content) {
    Object form = Object::newStream(&pdf, content);
    form.getDict().replaceKey("/Subtype", Object::newName("/Form"));
    form.getDict().replaceKey("/BBox", Object::parse("[0 0 10 10]"));
    // The empty dictionary matters: the form has resources, but none of the page's names are in
    // them. That is why /F1 is undefined inside the form although the page has it.
    form.getDict().replaceKey("/Resources", Object::newDictionary());
    addResource(firstPage(pdf).getKey("/Resources"), "/XObject", "/Fm9", form);
    drawOnPage(pdf, "/Fm9 Do");
}

// `expected` is the full list of broken rules, not a subset; an empty list means the change must
// raise nothing.
struct Row {
    const char* what;
    std::function<void(QPDF&)> change;
    std::vector<std::string> expected;
};

// The content is captured by value because the rows are static and outlive the argument.
std::function<void(QPDF&)> draw(const std::string& content) {
    return [content](QPDF& p) { drawOnPage(p, content); };
}

const std::vector<Row>& rows() {
    // Limits come in pairs, one just past and one just within. Two runs of 28 q hold 56 in total
    // but never nest deeper than 28, so depth is what counts. The escaped string takes 65534 bytes
    // in the file but 32767 once read. The reals are 10^39 and 10^-41, outside single precision's
    // normal range at either end. Strings with a NUL byte are built with an explicit length, since
    // a plain literal would end there.
    static const std::vector<Row> all = {
        {"undefined operator", draw("q 1 w foo Q"), {"6.2.2-1"}},
        {"undefined operator between BX and EX", draw("BX 1 2 sqrt EX"), {"6.2.2-1"}},
        {"operators split by a NUL byte", draw(std::string("q\0Q", 3)), {}},
        {"graphics state missing from the resources", draw("/GS404 gs"), {"6.2.2-2"}},
        {"font name ended by a NUL byte", draw("BT /F1" + std::string(1, '\0') + " 12 Tf ET"),
         {}},
        {"form using a font only its page has",
         [](QPDF& p) { drawForm(p, "BT /F1 12 Tf (x) Tj ET"); },
         {"6.2.2-2"}},
        {"q nested 29 deep", draw(repeated("q ", 29) + repeated("Q ", 29)), {"6.1.13-8"}},
        {"q nested 28 deep, twice", draw(repeated(repeated("q ", 28) + repeated("Q ", 28), 2)),
         {}},
        {"string of 32768 bytes", draw("(" + std::string(32768, 'a') + ") Tj"), {"6.1.13-3"}},
        {"string of 32767 bytes written with escapes",
         draw("(" + repeated("\\(", 32767) + ") Tj"), {}},
        {"real above the largest", draw("1" + std::string(39, '0') + ".5 0 m"), {"6.1.13-2"}},
        {"real closer to zero than the smallest",
         draw("0." + std::string(40, '0') + "1 0 m"), {"6.1.13-5"}},
        {"inline image compressed with LZW",
         draw("BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80 EI"), {"6.1.10-1"}},
        {"inline image with abbreviated filters",
         draw("BI /W 1 /H 1 /BPC 8 /CS /G /F [/AHx /Fl] ID 80> EI"), {}},
        {"inline image interpolated", draw("BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x80 EI"),
         {"6.2.8-3"}},
        {"inline image of 3 bits per component", draw("BI /W 1 /H 1 /BPC 3 /CS /G ID \x80 EI"),
         {"6.2.8-4"}},
        {"inline image data holding EI and words",
         draw("BI /W 8 /H 1 /BPC 8 /CS /G ID x EI bar EI"), {}},
        {"rendering intent operator", draw("/Vivid ri"), {"6.2.6-1"}},
        {"inline image rendering intent",
         draw("BI /W 1 /H 1 /BPC 8 /CS /G /Intent /Vivid ID \x80 EI"), {"6.2.6-1"}},
        {"DeviceCMYK under an RGB output intent", draw("0 0 0 1 k"), {"6.2.4.3-3"}},
        {"DeviceCMYK inline image under an RGB output intent",
         draw("BI /W 1 /H 1 /BPC 8 /CS /CMYK ID \x80\x80\x80\x80 EI"), {"6.2.4.3-3"}},
        {"DeviceCMYK with a DefaultCMYK",
         [](QPDF& p) {
             addResource(firstPage(p).getKey("/Resources"), "/ColorSpace", "/DefaultCMYK",
                         cmykSpace(p));
             drawOnPage(p, "0 0 0 1 k");
         },
         {}},
        {"DeviceCMYK in a form whose page has a DefaultCMYK",
         [](QPDF& p) {
             // The default goes to the page while the form's own resources stay empty. Unlike a
             // font name, the page's DefaultCMYK is expected to count for the form it draws.
             addResource(firstPage(p).getKey("/Resources"), "/ColorSpace", "/DefaultCMYK",
                         cmykSpace(p));
             drawForm(p, "0 0 0 1 K");
         },
         {}},
        {"DeviceCMYK in a form, no DefaultCMYK anywhere",
         [](QPDF& p) { drawForm(p, "/DeviceCMYK cs 0 0 0 1 sc"); }, {"6.2.4.3-3"}},
        {"DeviceRGB under a CMYK output intent",
         [](QPDF& p) {
             Object intent = p.getRoot().getKey("/OutputIntents").getArrayItem(0);
             // cmykSpace reads the current profile before replaceKey puts the patched copy in its
             // place, so the order is sound. Only the profile changes; the rest of the intent
             // stays.
             intent.replaceKey("/DestOutputProfile", cmykSpace(p).getArrayItem(1));
             drawOnPage(p, "1 0 0 rg");
         },
         {"6.2.4.3-2"}},
        {"DeviceGray without an output intent",
         [](QPDF& p) {
             // With no output intent left, even DeviceGray has nothing to define it, so the gray
             // operator alone is expected to be reported.
             p.getRoot().removeKey("/OutputIntents");
             drawOnPage(p, "0.5 g");
         },
         {"6.2.4.3-4"}},
    };
    return all;
}

TEST(ContentRules, EachAdditionBreaksExactlyItsRule) {
    // The conforming file is built once and is const; each row alters it afresh, so changes never
    // add up from one row to the next.
    const std::string conforming = testing::conformingPdfA("b");
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        // The lists are compared whole, so a side effect that breaks a second rule fails the row
        // just as a missed finding does.
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(conforming, row.change), Level::B),
                  row.expected);
    }
}

} // namespace
} // namespace nuvra::fixer::rules
