// Accessibility stage: alternative text over the structure tree, artifact wrapping of content.
#include "fixer/accessibility/accessibility.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

const std::string kTooDeep = "structure tree too deep (possible infinite recursion loop, max 100)";

PdfDocument reparse(QPDF& pdf) {
    auto doc = PdfDocument::parseMemory("test.pdf", writePdf(pdf));
    if (!doc) throw std::runtime_error(doc.error().message());
    return std::move(*doc);
}

// Installs a structure tree root whose K is `k`.
void setStructTree(QPDF& pdf, QPDFObjectHandle k) {
    auto root = QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>");
    root.replaceKey("/K", k);
    pdf.getRoot().replaceKey("/StructTreeRoot", pdf.makeIndirectObject(root));
    pdf.getRoot().replaceKey("/MarkInfo", QPDFObjectHandle::parse("<< /Marked true >>"));
}

QPDFObjectHandle element(QPDF& pdf, const std::string& type, QPDFObjectHandle k) {
    auto e = QPDFObjectHandle::parse("<< /Type /StructElem >>");
    e.replaceKey("/S", QPDFObjectHandle::newName("/" + type));
    if (!k.isNull()) e.replaceKey("/K", k);
    return pdf.makeIndirectObject(e);
}

QPDFObjectHandle arrayOf(std::initializer_list<QPDFObjectHandle> items) {
    auto a = QPDFObjectHandle::newArray();
    for (auto const& i : items) a.appendItem(i);
    return a;
}

// A chain of `n` Figure elements, each holding the next in a one-element K array; the innermost
// holds an array of marked-content numbers. Returns the outermost element.
QPDFObjectHandle figureChain(QPDF& pdf, int n) {
    auto k = QPDFObjectHandle::parse("[0 1 2]");
    QPDFObjectHandle outer;
    for (int i = 0; i < n; ++i) {
        outer = element(pdf, "Figure", k);
        k = arrayOf({outer});
    }
    return outer;
}

// The structure element reached from the root through K array indexes `path`.
QPDFObjectHandle elementAt(PdfDocument& doc, std::vector<int> path) {
    auto node = doc.catalog()->getKey("/StructTreeRoot");
    for (int index : path) node = node.getKey("/K").getArrayItem(index);
    return node;
}

std::string decodedContents(PdfDocument& doc, QPDFObjectHandle page) {
    auto bytes = doc.decodeStream(page.getKey("/Contents"));
    return bytes ? *bytes : "<undecodable: " + bytes.error().message() + ">";
}

// The accessibility stage with default options, on a document that the pre-flight found made by
// Skia/PDF (`skia`) or not.
Status artifactStage(PdfDocument& doc, bool skia) {
    ConversionRun run;
    run.skiaGenerated = skia;
    return fixArtifacts(doc, ConversionOptions{}, run);
}

} // namespace

TEST(WrapUntaggedInArtifact, LineClassesAndRuns) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        // Save/restore lines end runs and are never wrapped themselves.
        {"q\n1 0 0 1 0 0 cm\n/Im1 Do\nQ", "q\n/Artifact BMC\n1 0 0 1 0 0 cm\n/Im1 Do\nEMC\nQ"},
        {"q\n1 0 0 1 0 0 cm\n/Im1 Do\nQ\n",
         "q\n/Artifact BMC\n1 0 0 1 0 0 cm\n/Im1 Do\nEMC\nQ\n"},
        // Content inside marked content stays; runs before and after are wrapped separately.
        {"0 g\n/P <</MCID 0>> BDC\nBT (x) Tj ET\nEMC\n1 g\n",
         "/Artifact BMC\n0 g\nEMC\n/P <</MCID 0>> BDC\nBT (x) Tj ET\nEMC\n"
         "/Artifact BMC\n1 g\nEMC\n"},
        {"/A BMC\n/B BMC\nx\nEMC\ny\nEMC\nz",
         "/A BMC\n/B BMC\nx\nEMC\ny\nEMC\n/Artifact BMC\nz\nEMC"},
        {"/Span<</MCID 3>>BDC\nx\nEMC", "/Span<</MCID 3>>BDC\nx\nEMC"}, // no separator needed
        // Blank and comment lines alone are not wrapped.
        {"q\n\n% comment\n   \nQ\n", "q\n\n% comment\n   \nQ\n"},
        {"% only\n\n0 g\n", "/Artifact BMC\n% only\n\n0 g\nEMC\n"},
        // A stray EMC at depth 0 keeps the depth at 0.
        {"EMC\n0 g\n", "EMC\n/Artifact BMC\n0 g\nEMC\n"},
        // Opening and closing on one line counts as closing: the next line is at depth 0.
        {"/P <</MCID 0>> BDC (x) Tj EMC\n0 g",
         "/P <</MCID 0>> BDC (x) Tj EMC\n/Artifact BMC\n0 g\nEMC"},
        // "EMC" needs a space before it (or nothing at all) to close.
        {"/X BMC\nxEMC\n0 g\nEMC\n", "/X BMC\nxEMC\n0 g\nEMC\n"},
        // One single long line without marked content is wrapped as a whole.
        {"BT /F1 12 Tf (x) Tj ET", "/Artifact BMC\nBT /F1 12 Tf (x) Tj ET\nEMC"},
        // Lines keep their carriage returns; classes are judged on trimmed text.
        {"q\r\n0 g\r\nQ\r\n", "q\r\n/Artifact BMC\n0 g\r\nEMC\nQ\r\n"},
        {" q\xC2\xA0\n0 g\n\tQ", " q\xC2\xA0\n/Artifact BMC\n0 g\nEMC\n\tQ"},
        {"", ""},
        {"\n\n", "\n\n"},
    };
    for (auto const& c : cases) EXPECT_EQ(wrapUntaggedInArtifact(c.in), c.out) << c.in;
}

TEST(TraverseK, DepthCountsEveryValue) {
    // Root K array at level 0, 49 elements and their K arrays: the numbers sit at level 99.
    for (int n : {49, 50}) {
        auto pdf = newEmptyPdf();
        addPage(*pdf, "q Q\n");
        setStructTree(*pdf, arrayOf({figureChain(*pdf, n)}));
        auto doc = reparse(*pdf);
        auto r = fixAltText(doc, 100);
        if (n == 49) {
            EXPECT_TRUE(r) << r.error().message();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), kTooDeep);
        }
        // Alt entries set on the way down remain, also when the walk fails.
        EXPECT_EQ(elementAt(doc, {0}).getKey("/Alt").getUTF8Value(), "Image");
    }
}

TEST(TraverseK, CycleEndsWithDepthError) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q Q\n");
    auto a = element(*pdf, "Sect", QPDFObjectHandle::newNull());
    a.replaceKey("/K", arrayOf({a})); // the element contains itself
    setStructTree(*pdf, a);
    auto doc = reparse(*pdf);
    auto r = fixAltText(doc, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kTooDeep);
    EXPECT_EQ(traverseK(doc, Object::newInteger(1), 8, 7).error().message(),
              "structure tree too deep (possible infinite recursion loop, max 7)");
}

TEST(TraverseK, SharedSubtreesAreNotWalkedExponentially) {
    // Every level's K holds the next element twice: 2^45 paths without sharing.
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q Q\n");
    auto inner = element(*pdf, "Figure", QPDFObjectHandle::parse("[0]"));
    auto node = inner;
    for (int i = 0; i < 45; ++i) node = element(*pdf, "Div", arrayOf({node, node}));
    setStructTree(*pdf, arrayOf({node}));
    auto doc = reparse(*pdf);
    ASSERT_TRUE(fixAltText(doc, 100));
    std::vector<int> path(46, 1);
    path[0] = 0;
    EXPECT_EQ(elementAt(doc, path).getKey("/Alt").getUTF8Value(), "Image");
}

TEST(TraverseK, SharedElementReachedDeeperStillHitsTheLimit) {
    // X is first walked near the root, then again through a long chain where its numbers lie
    // beyond the limit: the second visit must not be skipped.
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q Q\n");
    auto x = element(*pdf, "P", QPDFObjectHandle::parse("[0]"));
    auto chain = x;
    for (int i = 0; i < 3; ++i) chain = element(*pdf, "Div", arrayOf({chain}));
    setStructTree(*pdf, arrayOf({x, chain}));
    auto doc = reparse(*pdf);
    // Levels: X at 1 (numbers at 3); through the chain X sits at 7, its numbers at 9.
    EXPECT_TRUE(fixAltText(doc, 9));
    auto r = fixAltText(doc, 8);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "structure tree too deep (possible infinite recursion loop, max 8)");
}

TEST(FixAltText, OnlyFigureWithoutAlt) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q Q\n");
    auto figure = element(*pdf, "Figure", QPDFObjectHandle::newInteger(0));
    auto withEmptyAlt = element(*pdf, "Figure", QPDFObjectHandle::newNull());
    withEmptyAlt.replaceKey("/Alt", QPDFObjectHandle::newString(""));
    auto custom = element(*pdf, "Picture", QPDFObjectHandle::newNull()); // role-mapped below
    auto paragraph = element(*pdf, "P", QPDFObjectHandle::parse("[ << /Type /MCR /MCID 1 >> ]"));
    auto indirectType = element(*pdf, "X", QPDFObjectHandle::newNull());
    indirectType.replaceKey("/S", pdf->makeIndirectObject(QPDFObjectHandle::newName("/Figure")));
    auto missing = pdf->getObject(9999, 0);
    setStructTree(*pdf, arrayOf({figure, withEmptyAlt, custom, paragraph, indirectType, missing}));
    pdf->getRoot().getKey("/StructTreeRoot").replaceKey(
        "/RoleMap", QPDFObjectHandle::parse("<< /Picture /Figure >>"));
    auto doc = reparse(*pdf);

    ASSERT_TRUE(fixAltText(doc, 100));
    EXPECT_EQ(elementAt(doc, {0}).getKey("/Alt").getUTF8Value(), "Image");
    EXPECT_EQ(elementAt(doc, {1}).getKey("/Alt").getUTF8Value(), "");
    EXPECT_FALSE(elementAt(doc, {2}).hasKey("/Alt"));
    EXPECT_FALSE(elementAt(doc, {3}).hasKey("/Alt"));
    EXPECT_EQ(elementAt(doc, {4}).getKey("/Alt").getUTF8Value(), "Image");
}

TEST(FixAltText, TreeRootCases) {
    auto none = newEmptyPdf();
    addPage(*none, "q Q\n");
    auto doc = reparse(*none);
    EXPECT_TRUE(fixAltText(doc, 100)); // no structure tree: nothing to do

    auto wrongKind = newEmptyPdf();
    addPage(*wrongKind, "q Q\n");
    wrongKind->getRoot().replaceKey("/StructTreeRoot", QPDFObjectHandle::parse("[1 2]"));
    auto doc2 = reparse(*wrongKind);
    EXPECT_FALSE(fixAltText(doc2, 100));
}

TEST(FixArtifacts, WithoutSkiaOnlyAltTextChanges) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q\n1 0 0 1 0 0 cm\nQ\n");
    setStructTree(*pdf, element(*pdf, "Figure", QPDFObjectHandle::newInteger(0)));
    auto doc = reparse(*pdf);
    auto before = doc.page(1)->getKey("/Contents").getObjGen();
    ASSERT_TRUE(artifactStage(doc, false));
    EXPECT_EQ(doc.page(1)->getKey("/Contents").getObjGen(), before);
    EXPECT_EQ(elementAt(doc, {}).getKey("/K").getKey("/Alt").getUTF8Value(), "Image");
}

TEST(FixArtifacts, RewritesOnlyPagesThatChange) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "q\n1 0 0 1 0 0 cm\n/Im1 Do\nQ\n");            // needs wrapping
    addPage(*pdf, "/P <</MCID 0>> BDC\n0 g\nEMC\n");             // all tagged
    auto split = addPage(*pdf, "");                              // array of two streams
    split.replaceKey("/Contents", arrayOf({pdf->newStream(std::string("q")),
                                           pdf->newStream(std::string("0 g\nQ"))}));
    auto shared = pdf->newStream(std::string("0 0 m\n"));        // one stream, two pages
    addPage(*pdf, "").replaceKey("/Contents", shared);
    addPage(*pdf, "").replaceKey("/Contents", shared);
    addPage(*pdf, "").removeKey("/Contents");
    // Odd Contents values count as empty content and are left as they are.
    addPage(*pdf, "").replaceKey("/Contents", QPDFObjectHandle::newInteger(7));
    addPage(*pdf, "").replaceKey("/Contents", QPDFObjectHandle::parse("[1 (x)]"));
    auto doc = reparse(*pdf);
    auto tagged = doc.page(2)->getKey("/Contents").getObjGen();
    auto sharedId = doc.page(4)->getKey("/Contents").getObjGen();

    ASSERT_TRUE(artifactStage(doc, true));
    EXPECT_EQ(decodedContents(doc, *doc.page(1)),
              "q\n/Artifact BMC\n1 0 0 1 0 0 cm\n/Im1 Do\nEMC\nQ\n");
    EXPECT_EQ(doc.page(2)->getKey("/Contents").getObjGen(), tagged);
    EXPECT_EQ(decodedContents(doc, *doc.page(3)), "q\n/Artifact BMC\n0 g\nEMC\nQ\n");
    for (int p : {4, 5}) {
        EXPECT_NE(doc.page(p)->getKey("/Contents").getObjGen(), sharedId);
        EXPECT_EQ(decodedContents(doc, *doc.page(p)), "/Artifact BMC\n0 0 m\nEMC\n");
    }
    EXPECT_NE(doc.page(4)->getKey("/Contents").getObjGen(),
              doc.page(5)->getKey("/Contents").getObjGen());
    EXPECT_EQ(*doc.decodeStream(doc.objectByNumber(sharedId.getObj())), "0 0 m\n");
    EXPECT_FALSE(doc.page(6)->hasKey("/Contents"));
    EXPECT_EQ(doc.page(7)->getKey("/Contents").getIntValue(), 7);
    EXPECT_EQ(doc.page(8)->getKey("/Contents").unparse(), "[ 1 (x) ]");

    // Each new stream is Flate-compressed and carries only Filter and Length.
    auto dict = doc.page(1)->getKey("/Contents").getDict();
    EXPECT_EQ(dict.getKeys(), (std::set<std::string>{"/Filter", "/Length"}));
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_TRUE(doc.page(1)->getKey("/Contents").isIndirect());

    // The rewritten document survives a write and a fresh parse.
    auto written = doc.writeToMemory();
    ASSERT_TRUE(written);
    auto again = PdfDocument::parseMemory("again.pdf", *written);
    ASSERT_TRUE(again);
    EXPECT_EQ(decodedContents(*again, *again->page(3)), "q\n/Artifact BMC\n0 g\nEMC\nQ\n");
}

TEST(FixArtifacts, StopsAtFirstBrokenPage) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "0 g\n");
    auto broken = pdf->newStream(std::string("not flate"));
    broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    addPage(*pdf, "").replaceKey("/Contents", broken);
    addPage(*pdf, "1 g\n");
    auto doc = reparse(*pdf);
    auto third = doc.page(3)->getKey("/Contents").getObjGen();

    EXPECT_FALSE(artifactStage(doc, true));
    EXPECT_EQ(decodedContents(doc, *doc.page(1)), "/Artifact BMC\n0 g\nEMC\n");
    EXPECT_EQ(doc.page(3)->getKey("/Contents").getObjGen(), third);
}

TEST(FixArtifacts, PageTreeErrorsEndTheStage) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "0 g\n");
    pdf->getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    auto doc = reparse(*pdf);
    auto missing = doc.page(2);
    ASSERT_FALSE(missing);
    auto r = artifactStage(doc, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), missing.error().message());
    EXPECT_EQ(decodedContents(doc, *doc.page(1)), "/Artifact BMC\n0 g\nEMC\n");

    auto noCount = newEmptyPdf();
    addPage(*noCount, "0 g\n");
    noCount->getRoot().getKey("/Pages").removeKey("/Count");
    auto doc2 = reparse(*noCount);
    EXPECT_FALSE(artifactStage(doc2, false));
}

TEST(FixArtifacts, DepthErrorLeavesContentsAlone) {
    auto pdf = newEmptyPdf();
    addPage(*pdf, "0 g\n");
    setStructTree(*pdf, arrayOf({figureChain(*pdf, 50)}));
    auto doc = reparse(*pdf);
    auto before = doc.page(1)->getKey("/Contents").getObjGen();
    auto r = artifactStage(doc, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kTooDeep);
    EXPECT_EQ(doc.page(1)->getKey("/Contents").getObjGen(), before);
}
