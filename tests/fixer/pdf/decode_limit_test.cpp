// Decoding is bounded while it runs: a caller's limit stops one decoding, the document's budget
// also marks the document so that the conversion ends.
#include "fixer/pdf/document.h"

#include <gtest/gtest.h>

#include "support/raw_pdf.h"

using namespace nuvra::fixer;

namespace {

// Object 1 holds `size` zeros deflated; object 2 the same under an unsupported filter.
PdfDocument documentWith(size_t size) {
    std::string bytes = nuvra::testing::rawPdf(
        {{1, nuvra::testing::rawStream("/Filter /FlateDecode", nuvra::testing::deflatedZeros(size))},
         {2, nuvra::testing::rawStream("/Filter /JBIG2Decode", "x")},
         {3, "<< /Type /Catalog >>"}},
        "/Root 3 0 R");
    auto doc = PdfDocument::parseMemory("test", bytes);
    EXPECT_TRUE(doc) << doc.error().message();
    return std::move(*doc);
}

TEST(DecodeLimit, CallerLimitStopsOneDecodingOnly) {
    PdfDocument doc = documentWith(1 << 20);
    bool over = false;
    auto limited = doc.decodeStream(doc.objectByNumber(1), 1000, &over);
    ASSERT_FALSE(limited);
    EXPECT_TRUE(over);
    EXPECT_FALSE(doc.decodeLimitError());

    auto whole = doc.decodeStream(doc.objectByNumber(1), 1 << 20, &over);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_FALSE(over);
    EXPECT_EQ(whole->size(), size_t{1} << 20);

    auto unsupported = doc.decodeStream(doc.objectByNumber(2), SIZE_MAX, &over);
    ASSERT_FALSE(unsupported);
    EXPECT_FALSE(over);
    EXPECT_EQ(unsupported.error().message(), "unable to decode stream: unsupported filter");
}

TEST(DecodeLimit, StreamPastTheBudgetMarksTheDocument) {
    PdfDocument doc = documentWith(PdfDocument::kMaxDecodedStreamBytes + 1);
    bool over = false;
    auto decoded = doc.decodeStream(doc.objectByNumber(1), SIZE_MAX, &over);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(over);
    ASSERT_TRUE(doc.decodeLimitError());
    EXPECT_NE(doc.decodeLimitError()->message().find("decoding limit"), std::string::npos);
    // The total keeps counting what was decoded: the budget is used up after two such streams.
    (void)doc.decodeStream(doc.objectByNumber(1));
    auto third = doc.decodeStream(doc.objectByNumber(1));
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().message().find("streams of this document"), std::string::npos)
        << third.error().message();
}

// The stored data is read as it stands, whatever the filter, and its own limit applies.
TEST(DecodeLimit, RawDataIsTheStoredBytesUpToTheCallerLimit) {
    PdfDocument doc = documentWith(1 << 20);
    const std::string deflated = nuvra::testing::deflatedZeros(1 << 20);
    auto raw = PdfDocument::rawStreamData(doc.objectByNumber(1));
    ASSERT_TRUE(raw) << raw.error().message();
    EXPECT_EQ(*raw, deflated);
    auto unsupported = PdfDocument::rawStreamData(doc.objectByNumber(2));
    ASSERT_TRUE(unsupported) << unsupported.error().message();
    EXPECT_EQ(*unsupported, "x");
    EXPECT_FALSE(PdfDocument::rawStreamData(doc.objectByNumber(1), deflated.size() - 1));
    EXPECT_FALSE(PdfDocument::rawStreamData(doc.objectByNumber(3)));
}

} // namespace
