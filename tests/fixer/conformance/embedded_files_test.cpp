// Embedded files in the conversion: a file dictionary gets the second of its two names, and
// a file that is not an archival file leaves the EmbeddedFiles tree.

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer {
namespace {

// Builds PDFs with embedded files in memory, converts them with convertInMemory at level B and
// parses the result again to look at the EmbeddedFiles name tree. The first test gives two file
// dictionaries one name each and expects the other to be filled in, with no rule broken. The
// second attaches four files of different standing and expects one to survive. In both, the names
// array alternates key and value, so the file dictionaries sit at odd indexes.
TEST(EmbeddedFileNames, TheMissingNameIsCopiedFromTheOther) {
    // The attachment has to conform itself: the conversion drops embedded files that are not
    // archival, and then no dictionary would be left to check for names.
    const std::string attachment = testing::conformingPdfA();
    std::string input = testing::alteredPdf(testing::helloPdf(), [&](QPDF& pdf) {
        auto fileDict = [&](const std::string& names) {
            Object file = pdf.newStream(attachment);
            // The names are pasted into the dictionary text as PDF syntax, so a caller passes key
            // and value together, as in "/F (report.pdf)".
            Object dict = Object::parse("<< /Type /Filespec " + names + " >>");
            Object ef = Object::newDictionary();
            ef.replaceKey("/F", file);
            dict.replaceKey("/EF", ef);
            return pdf.makeIndirectObject(dict);
        };
        Object list = Object::newArray();
        list.appendItem(Object::newString("a"));
        list.appendItem(fileDict("/F (report.pdf)"));
        list.appendItem(Object::newString("b"));
        list.appendItem(fileDict("/UF (annex.pdf)"));
        Object tree = Object::newDictionary();
        tree.replaceKey("/Names", list);
        Object names = Object::newDictionary();
        names.replaceKey("/EmbeddedFiles", tree);
        pdf.getRoot().replaceKey("/Names", names);
    });
    ConversionOptions options;
    options.Level = rules::Level::B;
    auto output = convertInMemory(input, options);
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(testing::brokenRules(*output, rules::Level::B), std::vector<std::string>{});

    auto written = PdfDocument::parseMemory("out", *output);
    Object list = written->catalog()->getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
    EXPECT_EQ(list.getArrayItem(1).getKey("/UF").getUTF8Value(), "report.pdf");
    EXPECT_EQ(list.getArrayItem(3).getKey("/F").getUTF8Value(), "annex.pdf");
}

// Only archival attachments stay: the engine's own PDF/A-2 output stays; a text file, a plain PDF
// and a PDF/A-2 claim that breaks a rule go, and the output conforms (the conversion checks it).
TEST(EmbeddedFiles, OnlyArchivalFilesStay) {
    const std::string archival = testing::conformingPdfA();
    // Made from the archival file by one added catalog entry, so it differs from the kept
    // attachment in the broken rule and not in what it claims to be.
    const std::string brokenClaim = testing::alteredPdf(archival, [](QPDF& pdf) {
        pdf.getRoot().replaceKey("/NeedsRendering", Object::newBool(true)); // breaks 6.4.2-2
    });
    const std::vector<std::pair<std::string, std::string>> attachments = {
        {"keep-archival.pdf", archival}, {"drop-notes.txt", "plain text"},
        {"drop-plain.pdf", testing::helloPdf()}, {"drop-broken.pdf", brokenClaim},
    };
    std::string input = testing::alteredPdf(testing::helloPdf(), [&](QPDF& pdf) {
        Object list = Object::newArray();
        for (const auto& [name, bytes] : attachments) {
            Object ef = Object::newDictionary();
            ef.replaceKey("/F", pdf.newStream(bytes));
            Object fileDict = Object::parse("<< /Type /Filespec >>");
            fileDict.replaceKey("/F", Object::newString(name));
            // Both names are given, so filling in a missing one plays no part here.
            fileDict.replaceKey("/UF", Object::newUnicodeString(name));
            fileDict.replaceKey("/EF", ef);
            list.appendItem(Object::newString(name));
            list.appendItem(pdf.makeIndirectObject(fileDict));
        }
        Object names = Object::newDictionary();
        names.replaceKey("/EmbeddedFiles", Object::newDictionary({{"/Names", list}}));
        pdf.getRoot().replaceKey("/Names", names);
    });
    ConversionOptions options;
    options.Level = rules::Level::B;
    auto output = convertInMemory(input, options);
    ASSERT_TRUE(output) << output.error().message();
    auto written = PdfDocument::parseMemory("out", *output);
    Object list = written->catalog()->getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
    // One surviving file is two items, its key and its file dictionary; the four attached made
    // eight. The assertion stops the test before item 0 is read from a list of the wrong size.
    ASSERT_EQ(list.getArrayNItems(), 2);
    EXPECT_EQ(list.getArrayItem(0).getUTF8Value(), "keep-archival.pdf");
}

} // namespace
} // namespace nuvra::fixer
