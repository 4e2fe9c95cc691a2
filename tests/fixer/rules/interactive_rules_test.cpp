// Annotations, forms and actions: each case breaks one rule of the engine's own conforming output.

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using Handle = QPDFObjectHandle;

Handle firstPage(QPDF& pdf) { return pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0); }

// Adds an annotation (given as PDF syntax) to the first page; returns it.
Handle annotate(QPDF& pdf, const std::string& annotation) {
    Handle annot = pdf.makeIndirectObject(Handle::parse(annotation));
    Handle page = firstPage(pdf);
    if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", Handle::newArray());
    page.getKey("/Annots").appendItem(annot);
    return annot;
}

Handle appearance(QPDF& pdf) {
    return pdf.newStream("0 0 m 10 10 l S");
}

struct Case {
    const char* name;
    std::function<void(QPDF&)> change;
    std::vector<std::string> broken;
};

TEST(InteractiveRules, EachCaseBreaksExactlyItsRule) {
    const std::string conforming = testing::conformingPdfA("b");
    auto link = [](const std::string& extra) {
        return [extra](QPDF& pdf) {
            annotate(pdf, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] " + extra + " >>");
        };
    };
    const std::vector<Case> cases = {
        {"a link that prints and goes to a page", link("/F 4 /A << /S /GoTo /D [0 /Fit] >>"), {}},
        {"a movie", [](QPDF& pdf) {
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Movie /F 4 /Rect [0 0 10 10] >>");
             annot.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
         }, {"6.3.1-1"}},
        {"no flags", link(""), {"6.3.2-1"}},
        {"hidden", link("/F 6"), {"6.3.2-2"}},
        {"not printed", link("/F 0"), {"6.3.2-2"}},
        {"a note without appearance", [](QPDF& pdf) {
             annotate(pdf, "<< /Type /Annot /Subtype /Text /F 28 /Rect [0 0 10 10] >>");
         }, {"6.3.3-1"}},
        {"a zero-size note needs none", [](QPDF& pdf) {
             annotate(pdf, "<< /Type /Annot /Subtype /Text /F 28 /Rect [5 5 5 5] >>");
         }, {}},
        {"a down appearance", [](QPDF& pdf) {
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] >>");
             annot.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}, {"/D", appearance(pdf)}}));
         }, {"6.3.3-2"}},
        {"a state dictionary outside buttons", [](QPDF& pdf) {
             Handle annot = annotate(pdf, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] >>");
             annot.replaceKey("/AP", Handle::newDictionary(
                                         {{"/N", Handle::newDictionary({{"/On", appearance(pdf)}})}}));
         }, {"6.3.3-4"}},
        {"a check box with a single appearance", [](QPDF& pdf) {
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /FT /Btn /F 4 /T (c) /Rect [0 0 10 10] >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({widget})}}));
         }, {"6.3.3-3"}},
        {"a widget with an action", [](QPDF& pdf) {
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (t) /Rect [0 0 10 10] "
                                           "/A << /S /URI /URI (https://example.org) >> >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({widget})}}));
         }, {"6.4.1-1"}},
        {"a field with additional actions", [](QPDF& pdf) {
             Handle widget = annotate(pdf, "<< /Type /Annot /Subtype /Widget /F 4 /Rect [0 0 10 10] >>");
             widget.replaceKey("/AP", Handle::newDictionary({{"/N", appearance(pdf)}}));
             Handle field = pdf.makeIndirectObject(Handle::parse("<< /FT /Tx /T (t) /AA << /K << /S /URI /URI (x) >> >> >>"));
             field.replaceKey("/Kids", Handle::newArray({widget}));
             widget.replaceKey("/Parent", field);
             pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({field})}}));
         }, {"6.4.1-2"}},
        {"appearances left to the reader", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/AcroForm", Handle::parse("<< /Fields [] /NeedAppearances true >>"));
         }, {"6.4.1-3"}},
        {"an XFA form", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/AcroForm", Handle::parse("<< /Fields [] /XFA (x) >>"));
         }, {"6.4.2-1"}},
        {"rendering asked of the reader", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/NeedsRendering", Handle::newBool(true));
         }, {"6.4.2-2"}},
        {"JavaScript in a link", link("/F 4 /A << /S /JavaScript /JS (app.alert(1)) >>"), {"6.5.1-1"}},
        {"a launch in a chain", link("/F 4 /A << /S /URI /URI (x) /Next [ << /S /Launch /F (calc) >> ] >>"), {"6.5.1-1"}},
        {"a named print", link("/F 4 /A << /S /Named /N /Print >>"), {"6.5.1-2"}},
        {"a named page turn", link("/F 4 /A << /S /Named /N /NextPage >>"), {}},
        {"document additional actions", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/AA", Handle::parse("<< /WC << /S /URI /URI (x) >> >>"));
         }, {"6.5.2-1"}},
        {"page additional actions", [](QPDF& pdf) {
             firstPage(pdf).replaceKey("/AA", Handle::parse("<< /O << /S /URI /URI (x) >> >>"));
         }, {"6.5.2-2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(conforming, c.change), Level::B), c.broken)
            << c.name;
}

TEST(InteractiveRules, ASignatureMustCoverTheWholeFileButItsValue) {
    // A signature field whose ByteRange leaves the file's end unsigned.
    const std::string signedPdf = testing::alteredPdf(testing::conformingPdfA("b"), [](QPDF& pdf) {
        Handle value = pdf.makeIndirectObject(Handle::parse(
            "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>"));
        Handle field = pdf.makeIndirectObject(Handle::parse("<< /FT /Sig /T (s) >>"));
        field.replaceKey("/V", value);
        pdf.getRoot().replaceKey("/AcroForm", Handle::newDictionary({{"/Fields", Handle::newArray({field})}}));
    });
    EXPECT_EQ(testing::brokenRules(signedPdf, Level::B), std::vector<std::string>{"6.4.3-1"});
}

} // namespace
} // namespace nuvra::fixer::rules
