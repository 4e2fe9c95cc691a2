// What one scan of a content stream tells the stages, and when a conversion forgets it.
#include "fixer/content/facts.h"

#include <gtest/gtest.h>

#include "fixer/colour/default_cmyk.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

TEST(ContentFacts, OneScanFindsEachFact) {
    struct Row {
        std::string content;
        bool inlineImage, cmyk, mayNeedRepair, namesLang, openAtEnd;
    };
    const std::vector<Row> rows = {
        {"q 1 0 0 1 0 0 cm BT /F1 12 Tf (x) Tj ET Q", false, false, false, false, false},
        {"0 0 0 1 k 0 0 5 5 re f", false, true, false, false, false},
        {"/DeviceCMYK cs", false, true, false, false, false},
        // Strings and comments hide what looks like an operator or a name.
        {"(k K /DeviceCMYK BI) Tj <6b> Tj % 1 k\n", false, false, false, false, false},
        {"(a\\) k) Tj", false, false, false, false, false},
        {"BI /W 1 /H 1 /BPC 8 /CS /CMYK ID x EI", true, true, true, false, false},
        {"/P << /Lang (en) >> BDC EMC", false, false, false, true, false},
        {"0 0 m foo", false, false, true, false, false},
        // NUL is white space: it separates words, here a number and an undefined operator.
        {std::string("1\0xyz", 5), false, false, true, false, false},
        {std::string("q\0Q", 3), false, false, false, false, false},
        {"BT (unclosed", false, false, false, false, true},
        {"<00ff", false, false, true, false, true},
    };
    for (const auto& row : rows) {
        ContentFacts facts = scanContentFacts(row.content);
        EXPECT_FALSE(facts.decodeError) << row.content;
        EXPECT_EQ(facts.inlineImage, row.inlineImage) << row.content;
        EXPECT_EQ(facts.cmyk, row.cmyk) << row.content;
        EXPECT_EQ(facts.mayNeedRepair, row.mayNeedRepair) << row.content;
        EXPECT_EQ(facts.namesLang, row.namesLang) << row.content;
        EXPECT_EQ(facts.openAtEnd, row.openAtEnd) << row.content;
    }
}

TEST(ContentFacts, ForgottenWhenTheDataIsReplaced) {
    auto doc = PdfDocument::parseMemory(
        "facts", rawPdf({
                     {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R >>"},
                     {4, rawStream("", "q Q")},
                     {5, rawStream("/Filter /FlateDecode", "not flate")},
                 }));
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    ContentFactsCache cache;
    Object stream = doc->objectByNumber(4);
    EXPECT_EQ(cache.find(*doc, stream), nullptr);
    EXPECT_FALSE(contentFacts(*doc, cache, stream).cmyk);
    ASSERT_NE(cache.find(*doc, stream), nullptr);

    // Replaced through the document, even by data of the same length: forgotten at once.
    const auto version = doc->streamDataVersion(stream);
    ASSERT_TRUE(doc->replaceStreamData(stream, "1 k"));
    EXPECT_NE(doc->streamDataVersion(stream), version);
    EXPECT_EQ(cache.find(*doc, stream), nullptr);
    EXPECT_TRUE(contentFacts(*doc, cache, stream).cmyk);
    EXPECT_NE(cache.find(*doc, stream), nullptr);

    // Replaced behind the document's back: the changed /Length gives it away.
    stream.replaceStreamData("BI /W 1 /H 1 ID x EI", Object::newNull(), Object::newNull());
    ContentFacts facts = contentFacts(*doc, cache, stream);
    EXPECT_TRUE(facts.inlineImage);
    EXPECT_FALSE(facts.cmyk);

    // Data that cannot be decoded is remembered as such, with the reason.
    ContentFacts damaged = contentFacts(*doc, cache, doc->objectByNumber(5));
    ASSERT_TRUE(damaged.decodeError);
    EXPECT_NE(damaged.decodeError->message().find("unable to decode stream"), std::string::npos);
    EXPECT_FALSE(damaged.cmyk || damaged.inlineImage || damaged.mayNeedRepair);
}

// A page's streams are read as if joined: a string left open at the end of one stream runs on
// into the next, so the facts of the separate streams cannot be combined.
TEST(ContentFacts, StreamsOfAPageReadAsJoined) {
    struct Row {
        std::string first, second;
        bool combined; // the per-stream facts stand for the joined content
        int installed; // DefaultCMYK entries installed for the page
    };
    const std::vector<Row> rows = {
        {"(abc) Tj", "0 0 0 1 k", true, 1},
        {"q", "Q", true, 0},
        {"(abc", "0 0 0 1 k) Tj", false, 0}, // the k is inside the string
        {"(abc", ") Tj 0 0 0 1 k", false, 1},
        {"q", "(open", true, 0}, // open at the very end: nothing follows
    };
    for (const auto& row : rows) {
        auto doc = PdfDocument::parseMemory(
            "joined",
            rawPdf({
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents [ 4 0 R 5 0 R ]"
                    " /Resources << >> >>"},
                {4, rawStream("", row.first)},
                {5, rawStream("", row.second)},
            }));
        ASSERT_TRUE(doc.has_value()) << doc.error().message();
        ContentFactsCache cache;
        auto drawn = drawnContentFacts(*doc, cache, doc->objectByNumber(3));
        EXPECT_EQ(drawn.has_value(), row.combined) << row.first << " | " << row.second;
        auto installed = colour::installDefaultCmyk(*doc, cache);
        ASSERT_TRUE(installed) << installed.error().message();
        EXPECT_EQ(installed->dictionaries, row.installed) << row.first << " | " << row.second;
    }
}
