// The verdict on a written output names the rules it breaks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixer/checks/output_verdict.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer {
namespace {

using ::testing::HasSubstr;

// Covers the three outcomes of the check: a file that conforms, one that breaks rules, and one
// that cannot be read.
TEST(OutputVerdict, PassesTheEnginesOutputAndNamesEveryRuleAnotherFileBreaks) {
    testing::TempDir dir;
    const auto good = dir.file("good.pdf");
    testing::writeFile(good, testing::conformingPdfA("b"));
    EXPECT_TRUE(verifyOutputFile(good.string(), rules::Level::B));

    // The same file with a hidden, unprinted note: two rules of one annotation.
    const auto bad = dir.file("bad.pdf");
    testing::writeFile(bad, testing::alteredPdf(testing::conformingPdfA("b"), [](QPDF& pdf) {
        // Takes the first child of the page tree root as the page, so the fixture needs a page,
        // not a nested node, in that place.
        auto page = pdf.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
        page.replaceKey("/Annots", QPDFObjectHandle::parse(
                                       "[ << /Type /Annot /Subtype /Text /F 2 /Rect [0 0 9 9] >> ]"));
    }));
    auto verdict = verifyOutputFile(bad.string(), rules::Level::B);
    ASSERT_FALSE(verdict);
    EXPECT_THAT(verdict.error().message(),
                HasSubstr("the output is not PDF/A-2B: it breaks rules 6.3.2-2 (annotation flags (F)), "
                          "6.3.3-1 (annotation (incl. widgets))"));
    // The details carry the bare rule numbers in the order of the message, so callers need not
    // parse the text.
    EXPECT_EQ(verdict.error().details(), (std::vector<std::string>{"6.3.2-2", "6.3.3-1"}));

    // A missing file is an error as well, but its details stay empty, which separates "could not
    // be checked" from "breaks rules".
    auto unreadable = verifyOutputFile(dir.file("missing.pdf").string(), rules::Level::B);
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error().message(), HasSubstr("unable to check the output"));
    EXPECT_TRUE(unreadable.error().details().empty());
}

} // namespace
} // namespace nuvra::fixer
