// The file-structure family: each row breaks one rule of the bytes or stream dictionaries of the
// engine's conforming output and expects exactly that rule.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "fixer/rules/file_structure.h"
#include "support/pdfa_fixture.h"
#include "support/raw_pdf.h"

namespace nuvra::fixer::rules {
namespace {

using testing::alteredPdf;
using testing::brokenRules;
using testing::conformingPdfA;

// `bytes` with the first `from` after `after` replaced by `to` (the test fails when absent).
std::string replaced(std::string bytes, const std::string& from, const std::string& to,
                     const std::string& after = "") {
    std::size_t start = after.empty() ? 0 : bytes.find(after);
    std::size_t at = start == std::string::npos ? start : bytes.find(from, start);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no '" << from << "' in the fixture";
        return bytes;
    }
    return bytes.replace(at, from.size(), to);
}

// The conforming file with `entries` added to its catalog (written by the engine's writer).
std::string withCatalogEntries(const std::string& entries) {
    return alteredPdf(conformingPdfA(), [&](QPDF& pdf) {
        Object extra = Object::parse("<< " + entries + " >>");
        Object root = pdf.getRoot();
        for (const auto& key : extra.getKeys()) root.replaceKey(key, extra.getKey(key));
    });
}

// The conforming file with one more stream, reachable from the catalog, whose dictionary holds
// `entries` and whose data is kept as given.
std::string withExtraStream(const std::string& entries) {
    return alteredPdf(conformingPdfA(), [&](QPDF& pdf) {
        Object stream = pdf.newStream("raw data");
        Object dict = Object::parse("<< " + entries + " >>");
        for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
        pdf.getRoot().replaceKey("/NuvraTestData", stream);
    });
}

// The first stream's "/Length N" with N changed by `delta` (same digit count for these files).
std::string withLengthChangedBy(std::string bytes, int delta) {
    std::size_t at = bytes.find("/Length ");
    std::size_t begin = at + 8, end = bytes.find_first_not_of("0123456789", begin);
    long length = std::stol(bytes.substr(begin, end - begin));
    return bytes.replace(begin, end - begin, std::to_string(length + delta));
}

// `bytes` encrypted (an empty user password opens it), the file structure otherwise as the
// engine writes it.
std::string encrypted(const std::string& bytes) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("plain", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setNewlineBeforeEndstream(true);
    writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

struct Case {
    const char* name;
    std::function<std::string()> make;
    std::vector<std::string> expected;
};

TEST(FileStructureRules, EachBrokenRuleIsFoundAlone) {
    const std::string good = conformingPdfA();
    const std::string hugeString(32768, 'x');
    const std::vector<Case> cases = {
        {"conforming twin", [&] { return good; }, {}},
        {"header names version 1.8", [&] { return replaced(good, "%PDF-1.7", "%PDF-1.8"); },
         {"6.1.2-1"}},
        // Shifting every offset by one byte also makes the library rebuild the cross-reference
        // table: a repaired file is still checked.
        {"two end-of-lines after the header", [&] { return replaced(good, "%PDF-1.7\n", "%PDF-1.7\n\n"); },
         {"6.1.2-1"}},
        {"comment after the header not binary",
         [&] { return replaced(good, "\n%\xbf\xf7\xa2\xfe", "\n%abcd"); }, {"6.1.2-2"}},
        {"trailer without ID", [&] { return replaced(good, "/ID [", "/IX [", "trailer"); }, {"6.1.3-1"}},
        {"encrypted", [&] { return encrypted(good); }, {"6.1.3-2"}},
        {"two end-of-lines after %%EOF", [&] { return good + "\n"; }, {"6.1.3-3"}},
        {"bytes after %%EOF", [&] { return good + "garbage"; }, {"6.1.3-3"}},
        {"space after xref", [&] { return replaced(good, "\nxref\n", "\nxref "); }, {"6.1.4-2"}},
        {"odd hexadecimal digit count",
         [&] { return replaced(withCatalogEntries("/H (ABCDE)"), "(ABCDE)", "<41424>"); }, {"6.1.6-1"}},
        {"non-hexadecimal character",
         [&] { return replaced(withCatalogEntries("/H (ABCDE)"), "(ABCDE)", "<41G42>"); }, {"6.1.6-2"}},
        {"Length one byte long", [&] { return withLengthChangedBy(good, 1); }, {"6.1.7.1-1"}},
        {"Length one byte short", [&] { return withLengthChangedBy(good, -1); }, {"6.1.7.1-1"}},
        {"stream keyword followed by CR alone", [&] { return replaced(good, "stream\n", "stream\r"); },
         {"6.1.7.1-2"}},
        {"no end-of-line before endstream",
         [&] { return replaced(good, "?>\nendstream", "?>endstream"); }, {"6.1.7.1-2"}},
        {"stream data in an external file", [&] { return withExtraStream("/F (data.bin)"); },
         {"6.1.7.1-3"}},
        {"unknown filter", [&] { return withExtraStream("/Filter /FooDecode"); }, {"6.1.7.2-1"}},
        {"no end-of-line after obj", [&] { return replaced(good, " obj\n", " obj "); }, {"6.1.9-1"}},
        {"two spaces before obj", [&] { return replaced(good, "\n2 0 obj", "\n2 0  obj"); },
         {"6.1.9-1"}},
        {"integers one past each end of the range",
         [&] { return withCatalogEntries("/Low -2147483648 /High 2147483648"); }, {"6.1.13-1"}},
        {"real too large",
         [&] { return withCatalogEntries("/R 340400000000000000000000000000000000000.0"); },
         {"6.1.13-2"}},
        {"string of 32768 bytes", [&] { return withCatalogEntries("/S (" + hugeString + ")"); },
         {"6.1.13-3"}},
        {"name of 128 bytes (127 allowed)",
         [&] {
             return withCatalogEntries("/" + std::string(127, 'N') + " 1 /" + std::string(128, 'M') + " 2");
         },
         {"6.1.13-4"}},
        {"non-zero real too close to zero",
         [&] { return withCatalogEntries("/Tiny 0.00000000000000000000000000000000000000001 /Zero 0.0"); },
         {"6.1.13-5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(brokenRules(c.make(), Level::B), c.expected) << c.name;
}

// A stream whose Length is object 5, stored at the top level or in object stream 6, and holds
// the data's size plus `error`.
std::string withIndirectLength(bool inObjectStream, int error) {
    const std::string data = "0 0 m 10 10 l S";
    const std::string length = std::to_string(static_cast<int>(data.size()) + error);
    std::map<int, std::string> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R >>"},
        {4, "<< /Length 5 0 R >>\nstream\n" + data + "\nendstream"}};
    if (!inObjectStream) {
        objects[5] = length;
        return nuvra::testing::rawPdf(objects);
    }
    const std::string header = "5 0 ";
    objects[6] = nuvra::testing::rawStream(
        "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + length);
    return nuvra::testing::rawPdfWithXrefStream(objects, {{5, {6, 0}}});
}

// The bytes are scanned beside the checks of the objects; a Length read from its object's bytes
// (top level) and one the scan must ask the parsed document for (in an object stream) give the
// same verdicts.
TEST(FileStructureRules, IndirectLengthsAreReadWhereverTheyAreStored) {
    for (bool inObjectStream : {false, true}) {
        for (int error : {0, 1, -1}) {
            SCOPED_TRACE(std::string(inObjectStream ? "object stream" : "top level") + ", error " +
                         std::to_string(error));
            const auto broken = brokenRules(withIndirectLength(inObjectStream, error), Level::B);
            const bool lengthFault =
                std::find(broken.begin(), broken.end(), "6.1.7.1-1") != broken.end();
            EXPECT_EQ(lengthFault, error != 0);
        }
    }
}

TEST(FileStructureRules, ObjectsInsideObjectStreamsAreChecked) {
    auto doc = PdfDocument::parseMemory("in", withCatalogEntries("/High 2147483648"));
    ASSERT_TRUE(doc);
    QPDFWriter writer(doc->qpdf());
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setNewlineBeforeEndstream(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    ASSERT_EQ(bytes.find("2147483648"), std::string::npos); // compressed out of sight
    EXPECT_EQ(brokenRules(bytes, Level::B), std::vector<std::string>{"6.1.13-1"});
}

TEST(FileStructureRules, CryptIsAllowedOnlyAsTheIdentityFilter) {
    EXPECT_TRUE(isAllowedStreamFilter("/FlateDecode", Object::newNull()));
    EXPECT_FALSE(isAllowedStreamFilter("/LZWDecode", Object::newNull()));
    EXPECT_FALSE(isAllowedStreamFilter("/Fl", Object::newNull())); // abbreviations: inline images only
    EXPECT_TRUE(isAllowedStreamFilter("/Crypt", Object::parse("<< /Name /Identity >>")));
    EXPECT_FALSE(isAllowedStreamFilter("/Crypt", Object::parse("<< /Name /StdCF >>")));
}

} // namespace
} // namespace nuvra::fixer::rules
