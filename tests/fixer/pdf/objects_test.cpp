// The object readings every stage shares.
#include "fixer/pdf/objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/raw_pdf.h"

using namespace nuvra::fixer;

namespace {

TEST(PdfObjects, ContentStreamsOfPagesAndForms) {
    auto doc = PdfDocument::parseMemory(
        "contents", nuvra::testing::rawPdf({
                        {1, "<< /Type /Catalog >>"},
                        {2, nuvra::testing::rawStream("", "q Q")},
                        {3, nuvra::testing::rawStream("/Subtype /Form /BBox [0 0 1 1]", "0 g")},
                        {4, "<< /Type /Page /Contents 2 0 R >>"},
                        // Entries that are not streams (a number, a missing object) are left out.
                        {5, "<< /Type /Page /Contents [ 3 0 R 7 2 0 R 9 0 R ] >>"},
                        {6, "<< /Type /Page >>"},
                    },
                    "/Root 1 0 R"));
    ASSERT_TRUE(doc) << doc.error().message();
    // Streams are compared by object number, in the order returned, so a wrong order fails as
    // surely as a wrong member.
    auto numbers = [](const std::vector<Object>& streams) {
        std::vector<int> out;
        for (const Object& s : streams) out.push_back(s.getObjectID());
        return out;
    };
    EXPECT_EQ(numbers(contentStreams(doc->objectByNumber(4))), (std::vector<int>{2}));
    // Array order is kept, not object order: 3 comes before 2. The number 7 is dropped, and so is
    // 9 0 R, because the file defines objects 1 to 6 only.
    EXPECT_EQ(numbers(contentStreams(doc->objectByNumber(5))), (std::vector<int>{3, 2}));
    // A page without /Contents gives an empty list, not an error.
    EXPECT_TRUE(contentStreams(doc->objectByNumber(6)).empty());
    // A form has no /Contents; it is itself the content stream, so the list holds the form's own
    // number.
    EXPECT_EQ(numbers(contentStreams(doc->objectByNumber(3))), (std::vector<int>{3}));
}

} // namespace
