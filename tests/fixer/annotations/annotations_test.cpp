// Annotation stage: form removal, annotation filtering and repairs, page groups, page-tree walk
// with its depth limit and its errors.
#include "fixer/annotations/annotations.h"

#include <gtest/gtest.h>

#include "fixer/fixer.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// The keys are in sorted order, the way unparse prints the dictionaries in the results below,
// because the tests compare this value as text.
const std::string kGroup = "<< /CS /DeviceRGB /I true /S /Transparency /Type /Group >>";

// Builds a document from object bodies keyed by object number, so 3 0 R in one body means the
// entry with key 3. A number without an entry, such as 99, is a reference to nothing.
PdfDocument parse(const std::map<int, std::string>& objects) {
    auto doc = PdfDocument::parseMemory("annots", rawPdf(objects));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}

// Runs this stage alone, with a fresh run each time. The limit of 100 is passed explicitly, so the
// "max 100" messages expected from it do not rest on the default in ConversionOptions.
Status runStage(PdfDocument& doc, std::string* log = nullptr, int64_t maxDepth = 100) {
    ConversionOptions o;
    o.MaxDepth = maxDepth;
    ConversionRun run;
    ::testing::internal::CaptureStdout();
    auto r = processAnnotations(doc, o, run);
    // The capture has to end for failed runs too, before the return: googletest allows only one
    // stdout capture at a time.
    std::string out = ::testing::internal::GetCapturedStdout();
    if (log)
        *log = out;
    return r;
}

// Prints the body of the object. A plain unparse of an indirect object would give only its
// reference, such as 20 0 R.
std::string shown(PdfDocument& doc, int number) {
    return doc.objectByNumber(number).unparseResolved();
}
// An absent key gives an empty string, so removal can be checked by comparing with "". A value
// stored as a reference is returned as that reference.
std::string key(PdfDocument& doc, int number, const char* k) {
    Object o = doc.objectByNumber(number);
    return o.hasKey(k) ? o.getKey(k).unparse() : "";
}

// A chain of Pages nodes, one per level, ending in a page: `levels` counts the page's level too,
// so the page sits at depth levels - 1. Nodes are objects 2..levels, the page is levels + 1.
std::map<int, std::string> deepTree(int levels) {
    // With levels = 4, objects 2, 3 and 4 are Pages nodes at depths 0, 1 and 2, and object 5 is
    // the page at depth 3.
    std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int n = 2; n <= levels; ++n)
        objects[n] = "<< /Type /Pages /Kids [ " + std::to_string(n + 1) + " 0 R ] /Count 1 >>";
    objects[levels + 1] = "<< /Type /Page /MediaBox [ 0 0 10 10 ] >>";
    return objects;
}

} // namespace

TEST(RepairedAnnotationFlags, SetsPrintClearsHiddenKinds) {
    // Pairs of input and expected flags. The result is the input with 1, 2, 32 and 256 cleared
    // (Invisible, Hidden, NoView, ToggleNoView; 291 together) and 4 (Print) set. So 35 = 1 + 2 +
    // 32 becomes 4, and 1023 becomes 1023 - 291 = 732, which already contains the 4. All other
    // bits survive, as -1 shows.
    const std::pair<int64_t, int64_t> cases[] = {
        {0, 4},         {2, 4},      {1, 4},         {32, 4},
        {35, 4},        {4, 4},      {256, 4},       {8 | 16 | 64 | 128, 220},
        {512 | 2, 516}, {1023, 732}, {-1, -1 & ~291}};
    for (auto [in, out] : cases)
        EXPECT_EQ(repairedAnnotationFlags(in), out) << in;
}

TEST(ProcessAnnotations, RemovesFormAndForbiddenKindsRepairsTheRest) {
    // Page 3 has its annotations in an indirect array, page 4 in a direct one. Array 5 mixes kinds
    // to remove, entries that are no usable annotation (no Subtype, a Subtype stored as a string,
    // a reference to nothing, the number 7) and a Link written straight into the array, which has
    // no object number of its own. Widget 10 and Movie 11 are on both pages, and they are all that
    // page 4 has.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 10 0 R ] /NeedAppearances "
            "true >> >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"},
        {3, "<< /Type /Page /MediaBox [ 0 0 10 10 ] /Annots 5 0 R >>"},
        {4, "<< /Type /Page /MediaBox [ 0 0 10 10 ] /Annots [ 10 0 R 11 0 R ] "
            "/Group << /S /Transparency >> >>"},
        {5, "[ 10 0 R 20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 28 0 R 29 0 R "
            "99 0 R 7 << /Subtype /Link /F 256 >> 11 0 R 32 0 R ]"},
        {6, "2"},
        {10, "<< /Type /Annot /Subtype /Widget /FT /Tx >>"},
        {11, "<< /Subtype /Movie >>"},
        {20, "<< /Subtype /Link /F 2 /AP << /N 30 0 R /R 30 0 R /D 30 0 R >> >>"},
        {21, "<< /Subtype /Text /AP << /R 30 0 R >> >>"},
        {22, "<< /Subtype /Popup /F 6 0 R >>"},
        {23, "<< /Subtype /Sound >>"},
        {24, "<< /Subtype /3D >>"},
        {25, "<< /Subtype /JavaScript >>"},
        {26, "<< /Contents (no subtype) >>"},
        {27, "<< /Subtype (Link) >>"},
        {28, "<< /Subtype /Stamp /F 43 /AP 31 0 R >>"},
        {29, "<< /Subtype /FreeText /F 1.5 >>"},
        {30, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ]", "")},
        {31, "<< /N << /On 30 0 R /Off 30 0 R >> /D 30 0 R >>"},
        {32, "<< /Subtype /widget >>"}, // not a kind the PDF reference defines
    });
    std::string log;
    ASSERT_TRUE(runStage(doc, &log).has_value());
    EXPECT_NE(log.find("Cleaning up annotations and transparencies..."), std::string::npos);
    // Dropping forbidden or malformed entries is ordinary cleaning and gives no warning, unlike an
    // Annots value that is not an array.
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    EXPECT_FALSE(doc.catalog()->hasKey("/AcroForm"));
    // Kept in order and in stored form, in a new direct array.
    Object annots = doc.objectByNumber(3).getKey("/Annots");
    EXPECT_FALSE(annots.isIndirect());
    // The Link stored directly is repaired inside the new array: its F of 256 is cleared to 0,
    // then Print makes it 4.
    EXPECT_EQ(annots.unparse(),
              "[ 20 0 R 21 0 R 22 0 R 28 0 R 29 0 R << /F 4 /Subtype /Link >> ]");
    EXPECT_EQ(shown(doc, 5).substr(0, 10), "[ 10 0 R 2"); // the old array is left as it was
    // A page whose annotations are all removed loses Annots; its own group stays.
    EXPECT_FALSE(doc.objectByNumber(4).hasKey("/Annots"));
    EXPECT_EQ(key(doc, 4, "/Group"), "<< /S /Transparency >>");
    EXPECT_EQ(key(doc, 3, "/Group"), kGroup);

    // R and D are dropped from AP, while N stays and is still a reference.
    EXPECT_EQ(shown(doc, 20), "<< /AP << /N 30 0 R >> /F 4 /Subtype /Link >>");
    // Kinds other than links and popups without a normal appearance receive a drawn one.
    EXPECT_EQ(key(doc, 21, "/F"), "28"); // notes also keep their icon's size and direction
    EXPECT_TRUE(doc.objectByNumber(21).getKey("/AP").getKey("/N").isStream());
    EXPECT_EQ(shown(doc, 22), "<< /F 4 /Subtype /Popup >>"); // indirect F counts as 0
    // 43 = 1 + 2 + 8 + 32 loses 1, 2 and 32 and gains 4, which gives 12. AP is still a reference,
    // so the change to the appearance dictionary shows up in object 31.
    EXPECT_EQ(shown(doc, 28), "<< /AP 31 0 R /F 12 /Subtype /Stamp >>");
    // A state dictionary without AS gives way to its first appearance stream.
    EXPECT_EQ(shown(doc, 31), "<< /N 30 0 R >>");
    EXPECT_EQ(key(doc, 29, "/F"), "4"); // a real number counts as 0
    EXPECT_TRUE(doc.objectByNumber(29).getKey("/AP").getKey("/N").isStream());
    // The new flags are stored in the popup itself, not written through its reference, so the
    // number object keeps its value for anything else that uses it.
    EXPECT_EQ(shown(doc, 6), "2");
}

TEST(ProcessAnnotations, SharedAnnotationsAndRepeatedKids) {
    // Page 3 is listed twice and annotation 10 is on both pages, so repairs must come out the same
    // however often an object is met: F goes from 3 to 4, and 4 stays 4. Widget 11 is last on one
    // page and first on the other, so removal must not depend on its position.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 3 0 R ] /Count 3 >>"},
        {3, "<< /Type /Page /Annots [ 10 0 R 11 0 R ] >>"},
        {4, "<< /Type /Page /Annots [ 11 0 R 10 0 R ] >>"},
        {10, "<< /Subtype /Link /F 3 >>"},
        {11, "<< /Subtype /Widget >>"},
    });
    ASSERT_TRUE(runStage(doc).has_value());
    EXPECT_EQ(key(doc, 3, "/Annots"), "[ 10 0 R ]");
    EXPECT_EQ(key(doc, 4, "/Annots"), "[ 10 0 R ]");
    EXPECT_EQ(shown(doc, 10), "<< /F 4 /Subtype /Link >>");
    EXPECT_EQ(key(doc, 3, "/Group"), kGroup);
}

TEST(ProcessAnnotations, BadAnnotsOnOnePageOnlyWarns) {
    // The pages with a bad Annots come before page 5, so the repairs on page 5 show that the walk
    // goes on after a warning.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>"},
        {3, "<< /Type /Page /Annots << /Subtype /Link >> >>"},
        {4, "<< /Type /Page /Annots 99 0 R >>"},
        {5, "<< /Type /Page /Annots [ 6 0 R ] >>"},
        {6, "<< /Subtype /Link /F 2 >>"},
    });
    std::string log;
    ASSERT_TRUE(runStage(doc, &log).has_value());
    EXPECT_NE(log.find("[WARNING] Error cleaning annotations on a page: "), std::string::npos)
        << log;
    // The value that is not an array stays as it was, and the Link in it gets no F.
    EXPECT_EQ(key(doc, 3, "/Annots"), "<< /Subtype /Link >>");
    EXPECT_EQ(key(doc, 3, "/Group"), kGroup); // still receives its group
    EXPECT_EQ(key(doc, 4, "/Annots"), "");    // a reference to nothing holds no annotation
    EXPECT_EQ(shown(doc, 6), "<< /F 4 /Subtype /Link >>");
    EXPECT_EQ(key(doc, 5, "/Group"), kGroup);
}

TEST(ProcessAnnotations, NodesAndKidsThatAreNotWalked) {
    // Objects 3 and 8 name their type through a reference to object 7, and the walk does not
    // follow it. Object 9 is listed by both 4 and 8. The numbers, strings and dangling references
    // among the kids must not stop the walk.
    PdfDocument doc = parse({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 99 0 R 42 (x) 6 0 R 8 0 R ] >>"},
        {3, "<< /Type 7 0 R /Annots [ 10 0 R ] >>"}, // Type not stored directly
        {4, "<< /Type /Pages /Kids [ 9 0 R ] >>"},
        {5, "[ 1 2 3 ]"},             // not a dictionary: skipped
        {6, "<< /Type /Template >>"}, // another type: ignored
        {7, "/Page"},
        {8, "<< /Type 7 0 R /Kids [ 9 0 R ] >>"},
        {9, "<< /Type /Page >>"},
        {10, "<< /Subtype /Link /F 2 >>"},
    });
    ASSERT_TRUE(runStage(doc).has_value());
    EXPECT_EQ(shown(doc, 3), "<< /Annots [ 10 0 R ] /Type 7 0 R >>");
    // Only object 3 lists this annotation, so its unchanged F of 2 shows that the page was passed
    // over.
    EXPECT_EQ(shown(doc, 10), "<< /F 2 /Subtype /Link >>");
    EXPECT_EQ(shown(doc, 6), "<< /Type /Template >>");
    EXPECT_EQ(key(doc, 9, "/Group"), kGroup); // reached through node 4 only
}

TEST(ProcessAnnotations, SkeletonErrors) {
    struct Case {
        std::map<int, std::string> objects;
        const char* message; // expected message prefix
    };
    // These faults end the stage instead of giving a warning. A missing Pages key and a Pages
    // reference to nothing are reported alike. The last two trees contain cycles, which are caught
    // by the depth limit. In the second of these each node also has two kids, so the number of
    // paths doubles with every level and the limit must be reached without trying them all.
    const Case cases[] = {
        {{{1, "<< /Type /Catalog >>"}}, "Pages dictionary not found"},
        {{{1, "<< /Type /Catalog /Pages 9 0 R >>"}}, "Pages dictionary not found"},
        {{{1, "<< /Type /Catalog /Pages [ 2 0 R ] >>"}, {2, "<< /Type /Pages >>"}},
         "unable to dereference Pages: "},
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids 3 0 R >>"},
          {3, "<< /Type /Page >>"}},
         "expected an array"},
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [ 2 0 R ] >>"}},
         "page tree too deep (possible infinite recursion loop, max 100)"},
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 3 0 R ] >>"},
          {3, "<< /Type /Pages /Kids [ 2 0 R 3 0 R ] >>"}},
         "page tree too deep (possible infinite recursion loop, max 100)"},
    };
    for (auto const& c : cases) {
        auto doc = PdfDocument::parseMemory("skeleton", rawPdf(c.objects));
        ASSERT_TRUE(doc.has_value()) << c.message;
        auto r = runStage(*doc);
        ASSERT_FALSE(r.has_value()) << c.message;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the full message may go on with further detail.
        EXPECT_EQ(r.error().message().rfind(c.message, 0), 0u) << r.error().message();
    }
}

TEST(ProcessAnnotations, DepthLimitCountsLevelsFromTheRoot) {
    // The page of 101 levels sits at depth 100, equal to the limit and still accepted. One more
    // level puts it at depth 101, which fails.
    PdfDocument deepest = parse(deepTree(101));
    ASSERT_TRUE(runStage(deepest).has_value());
    EXPECT_EQ(key(deepest, 102, "/Group"), kGroup);

    PdfDocument tooDeep = parse(deepTree(102));
    auto r = runStage(tooDeep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "page tree too deep (possible infinite recursion loop, max 100)");

    // The page is at depth 3 against a limit of 2, and the message must quote the configured
    // limit.
    PdfDocument shallowLimit = parse(deepTree(4));
    r = runStage(shallowLimit, nullptr, 2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "page tree too deep (possible infinite recursion loop, max 2)");
}

TEST(ProcessAnnotations, SharedSubtreesAreNotWalkedExponentially) {
    // Every node lists the next one twice: 2^80 paths, 81 distinct nodes. The walk must finish
    // and reach the page (a walk per path would never end).
    std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    // Node n is at depth n - 2, so the page, object 82, is at depth 80. That is within the limit
    // of 100, which leaves the number of paths as the only difficulty.
    for (int n = 2; n <= 81; ++n) {
        std::string next = std::to_string(n + 1) + " 0 R";
        objects[n] = "<< /Type /Pages /Kids [ " + next + " " + next + " ] >>";
    }
    objects[82] = "<< /Type /Page /Annots [ 83 0 R ] >>";
    objects[83] = "<< /Subtype /Link >>";
    PdfDocument doc = parse(objects);
    ASSERT_TRUE(runStage(doc).has_value());
    EXPECT_EQ(key(doc, 82, "/Group"), kGroup);
    EXPECT_EQ(shown(doc, 83), "<< /F 4 /Subtype /Link >>");

    // Reached again deeper than its first visit allows, a shared node still ends the walk.
    std::map<int, std::string> late{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [ 4 0 R 3 0 R ] >>"},
                                    {3, "<< /Type /Pages /Kids [ 4 0 R ] >>"},
                                    {4, "<< /Type /Pages /Kids [ 5 0 R ] >>"},
                                    {5, "<< /Type /Page >>"}};
    PdfDocument lateDoc = parse(late);
    // Node 4 is first met at depth 1, which puts page 5 at depth 2. Through node 3 it is met again
    // at depth 2, which puts the page at depth 3. A limit of 3 allows both paths; a limit of 2
    // allows only the first, so skipping a node merely because it was seen before would miss the
    // error.
    EXPECT_TRUE(runStage(lateDoc, nullptr, 3).has_value());
    PdfDocument lateDoc2 = parse(late);
    auto r = runStage(lateDoc2, nullptr, 2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "page tree too deep (possible infinite recursion loop, max 2)");
}

TEST(ProcessAnnotations, MissingCatalog) {
    // Object 1 is an array instead of a catalog dictionary. Parsing still succeeds, so the error
    // has to come from the stage.
    auto doc = PdfDocument::parseMemory("nocat", rawPdf({{1, "[ 1 ]"}}));
    ASSERT_TRUE(doc.has_value());
    auto r = runStage(*doc);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message().rfind("unable to get Catalog: ", 0), 0u) << r.error().message();
}

TEST(ProcessAnnotations, ConversionOfDeepTrees) {
    TempDir dir;
    ConversionOptions o;
    o.Level = rules::Level::B;
    // The same boundary as in the stage test, now through the whole conversion. MaxDepth is not
    // set here, so the 100 in the message comes from the default options.
    for (int levels : {101, 102}) {
        auto in = dir.file("deep" + std::to_string(levels) + ".pdf");
        writeFile(in, rawPdf(deepTree(levels)));
        ::testing::internal::CaptureStdout();
        auto r = FixPDFA(platform::pathText(in), platform::pathText(dir.file("out.pdf")), o);
        ::testing::internal::GetCapturedStdout();
        if (levels == 101) {
            EXPECT_TRUE(r.has_value()) << r.error().message();
        } else {
            // The conversion puts its own prefix before the message of the stage.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), "error cleaning annotations: page tree too deep "
                                           "(possible infinite recursion loop, max 100)");
        }
    }
}
