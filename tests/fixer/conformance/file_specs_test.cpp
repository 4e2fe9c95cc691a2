// A file specification that embeds a file gets the second of its two names in the conversion.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer {
namespace {

// Runs the conversion in separate steps, parseMemory, runStages and writeToMemory, on a PDF whose
// two embedded files each have just one of the names /F and /UF. The written bytes are checked
// against the level B rules and then parsed again, so the expectations on the copied names hold
// for the output and not merely for the document in memory.
TEST(EmbeddedFileNames, TheMissingNameIsCopiedFromTheOther) {
    const std::string attachment = testing::conformingPdfA();
    std::string input = testing::alteredPdf(testing::helloPdf(), [&](QPDF& pdf) {
        auto spec = [&](const std::string& names) {
            Object file = pdf.newStream(attachment);
            Object dict = Object::parse("<< /Type /Filespec " + names + " >>");
            Object ef = Object::newDictionary();
            ef.replaceKey("/F", file);
            dict.replaceKey("/EF", ef);
            return pdf.makeIndirectObject(dict);
        };
        Object list = Object::newArray();
        list.appendItem(Object::newString("a"));
        list.appendItem(spec("/F (report.pdf)"));
        list.appendItem(Object::newString("b"));
        list.appendItem(spec("/UF (annex.pdf)"));
        Object tree = Object::newDictionary();
        tree.replaceKey("/Names", list);
        Object names = Object::newDictionary();
        names.replaceKey("/EmbeddedFiles", tree);
        pdf.getRoot().replaceKey("/Names", names);
    });
    auto doc = PdfDocument::parseMemory("in", input);
    ASSERT_TRUE(doc);
    ConversionOptions options;
    options.Conformance = "b";
    // The stages change doc in place, so it is written out afterwards; each step is asserted
    // because the next one uses its result.
    ASSERT_TRUE(runStages(*doc, options));
    auto output = doc->writeToMemory();
    ASSERT_TRUE(output);
    EXPECT_EQ(testing::brokenRules(*output, rules::Level::B), std::vector<std::string>{});

    auto written = PdfDocument::parseMemory("out", *output);
    Object list = written->catalog()->getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
    // Items 0 and 2 are the keys a and b; item 1 came in with /F alone and item 3 with /UF alone.
    EXPECT_EQ(list.getArrayItem(1).getKey("/UF").getUTF8Value(), "report.pdf");
    EXPECT_EQ(list.getArrayItem(3).getKey("/F").getUTF8Value(), "annex.pdf");
}

} // namespace
} // namespace nuvra::fixer
