// Forms that share their page's resources get their own, limited to what they draw; group
// dictionaries name their type; the content token scan skips strings and comments.
#include "fixer/images/shared_resources.h"

#include <vector>

#include <gtest/gtest.h>

#include "fixer/colour/groups.h"
#include "fixer/content/tokens.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

TEST(ContentTokens, NamesAndOperatorsOutsideStringsAndComments) {
    // The callback receives views, so it stores copies in strings of its own.
    std::vector<std::string> tokens;
    // A literal or hex string arrives as the single token "(" without its text. Nested brackets
    // are balanced and "\)" does not close the string, so /X Do stays hidden, as does /Y Do up to
    // the end of the comment's line. Delimiters need no blanks: ">>]K" gives three tokens.
    forEachContentToken("q (a (nested) \\) /X Do) Tj <2F58> Tj % /Y Do\n/Im1 Do [<</A 1>>]K",
                        [&](std::string_view t) { tokens.emplace_back(t); });
    const std::vector<std::string> expected = {"q",  "(",  "Tj", "(", "Tj", "/Im1", "Do", "[",
                                               "<<", "/A", "1",  ">>", "]", "K"};
    EXPECT_EQ(tokens, expected);
}

// Form 20 uses object 10, the dictionary its page inherits, and 10 lists form 20 itself as /Fm: a
// cycle. Form 22 has a direct dictionary of its own and serves as the counterexample.
TEST(UnshareFormResources, FormListingItselfGetsOwnResources) {
    auto doc = PdfDocument::parseMemory(
        "shared",
        rawPdf({
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /Resources 10 0 R >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R"
                " /Group << /S /Transparency /CS /DeviceRGB >> >>"}, // inherits 10
            {4, rawStream("", "/Fm Do")},
            {10, "<< /Font 11 0 R /XObject << /Fm 20 0 R /Im 21 0 R /Other 22 0 R >> >>"},
            {11, "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"},
            {20, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources 10 0 R"
                           " /Group << /Type /Group /S /Transparency >>",
                           "(/Other Do) Tj /Im Do")},
            {21, rawStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                           " /ColorSpace /DeviceGray",
                           "\x7f")},
            {22, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources"
                           " << /XObject << >> >>",
                           "")},
        }));
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    ContentFactsCache facts;
    auto r = unshareFormResources(*doc, facts);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // Counts the forms that were given new resources, here form 20 alone.
    EXPECT_EQ(*r, 1);

    Object own = doc->objectByNumber(20).getDict().getKey("/Resources");
    ASSERT_TRUE(own.isIndirect());
    EXPECT_NE(own.getObjGen(), doc->objectByNumber(10).getObjGen());
    // The content mentions /Other inside a string, which draws nothing, so /Im is the sole name
    // kept.
    EXPECT_EQ(own.getKey("/XObject").unparse(), "<< /Im 21 0 R >>"); // only what it draws
    EXPECT_EQ(own.getKey("/Font").unparse(), "11 0 R");               // the rest stays shared
    // The new dictionary must be a copy; trimming object 10 in place would take /Fm and /Other
    // from the page.
    EXPECT_EQ(doc->objectByNumber(10).getKey("/XObject").getKeys().size(), 3u); // page unchanged
    EXPECT_EQ(doc->objectByNumber(22).getDict().getKey("/Resources").unparse(),
              "<< /XObject << >> >>"); // private resources stay

    auto named = colour::nameGroupTypes(*doc);
    ASSERT_TRUE(named.has_value());
    // The page's group lacks Type and is counted; the group of form 20 has it already and is not.
    EXPECT_EQ(*named, 1);
    EXPECT_EQ(doc->objectByNumber(3).getKey("/Group").getKey("/Type").unparse(), "/Group");
}
