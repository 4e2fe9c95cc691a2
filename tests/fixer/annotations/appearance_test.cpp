// Annotations kept in an archival file: which kinds stay, and the normal appearance drawn for
// those that lack one.
#include "fixer/annotations/appearance.h"

#include <gtest/gtest.h>

#include "fixer/annotations/annotations.h"
#include "support/annotation_stage.h"
#include "support/pdfa_fixture.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// Calls the drawing code directly, without a page or a stage run. The subtype is passed
// separately, so the annotation texts below leave it out. The flag is set through a reference and
// starts as false, so a true result comes from the call.
std::string drawn(const std::string& annotation, const std::string& subtype, bool* multiply = nullptr) {
    bool m = false;
    std::string content = annotations::drawAppearance(Object::parse(annotation), subtype, m);
    if (multiply) *multiply = m;
    return content;
}

// A one-page document whose page lists the given annotation bodies (objects 10, 11, ...).
PdfDocument withAnnotations(const std::vector<std::string>& annots,
                            std::map<int, std::string> extra = {}) {
    std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"}};
    std::string list;
    for (size_t i = 0; i < annots.size(); ++i) {
        // The position in the list decides the object number: the first annotation is object 10,
        // the second 11, and so on. Tests look the annotations up by these numbers.
        objects[10 + static_cast<int>(i)] = annots[i];
        list += std::to_string(10 + i) + " 0 R ";
    }
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Annots [ " + list + "] >>";
    // Merging does not replace existing keys, so an extra object numbered 1 to 3, or like one of
    // the annotations, would be left out. The callers use numbers from 30 up.
    objects.merge(extra);
    auto doc = PdfDocument::parseMemory("annots", rawPdf(objects));
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

// The placeholder text keeps a missing appearance apart from an empty one: a stream without
// content gives "", which is a valid result for an annotation with nothing to draw.
std::string normalContent(PdfDocument& doc, int number) {
    Object n = doc.objectByNumber(number).getKey("/AP").getKey("/N");
    return n.isStream() ? decodedStream(doc, n) : "(no stream)";
}

} // namespace

// Numbers are written with at most four decimals and no trailing zeros. A tiny negative value
// rounds to a plain 0 without a sign.
TEST(AnnotationAppearance, NumbersAndColours) {
    EXPECT_EQ(annotations::pdfNumber(1.5), "1.5");
    EXPECT_EQ(annotations::pdfNumber(-2.0), "-2");
    EXPECT_EQ(annotations::pdfNumber(-0.00001), "0");
    EXPECT_EQ(annotations::pdfNumber(1.0 / 3), "0.3333");
    // The number of components picks the colour space: one is grey, three RGB, four CMYK. Other
    // lengths and values that are not arrays give no operator. The bool asks for the stroking
    // operator (G, RG) instead of the filling one (g, rg). CMYK 0 1 1 0 has no cyan and full
    // magenta and yellow, which leaves red: 1 0 0.
    const std::tuple<const char*, bool, const char*> colours[] = {
        {"[ 0.5 ]", true, "0.5 G"},
        {"[ 1 0 0 ]", false, "1 0 0 rg"},
        {"[ 0 1 1 0 ]", true, "1 0 0 RG"}, // CMYK drawn as RGB
        {"[ 0 0 0 1 ]", false, "0 0 0 rg"},
        {"[ 2 -1 0 ]", true, "1 0 0 RG"}, // clamped
        {"[ ]", true, ""},
        {"[ 1 2 ]", true, ""},
        {"/Red", false, ""},
    };
    for (auto [colour, stroke, op] : colours)
        EXPECT_EQ(annotations::colourOperator(Object::parse(colour), stroke), op) << colour;
}

TEST(AnnotationAppearance, DrawnFromGeometry) {
    struct Case {
        const char* subtype;
        const char* annotation;
        // Only fragments are listed, so other operators may stand between them.
        std::vector<const char*> pieces; // in this order in the content
    };
    // A border is drawn inside Rect, so the box shrinks by half the width on each side: 10 10 110
    // 60 with width 2 gives 11 11 98 48. Swapped corners are put in order, and a width of 0 leaves
    // only the fill. The circle starts at its rightmost point, 20 - 0.5 = 19.5. An ink stroke of
    // one point gets a line to itself. For text marks the quad is 14 high from y = 10: the
    // underline is at 10 + 0.08 * 14 = 11.12, the strikeout at 10 + 0.35 * 14 = 14.9.
    const Case cases[] = {
        {"Square", "<< /Rect [ 10 10 110 60 ] /C [ 1 0 0 ] /IC [ 0 0 1 ] /BS << /W 2 >> >>",
         {"1 0 0 RG\n2 w\n", "0 0 1 rg\n", "11 11 98 48 re\nB\n"}},
        {"Square", "<< /Rect [ 110 60 10 10 ] /Border [ 0 0 0 ] /IC [ 0.5 ] >>",
         {"0.5 g\n", "10 10 100 50 re\nf\n"}},
        {"Square", "<< /Rect [ 0 0 10 10 ] /C [ ] >>", {"re\nn\n"}},
        {"Square", "<< /Rect [ 0 0 10 10 ] /BS << /W 1 /S /D /D [ 2 1 ] >> >>",
         {"0 G\n1 w\n[ 2 1 ] 0 d\n", "re\nS\n"}},
        {"Circle", "<< /Rect [ 0 0 20 10 ] /C [ 0 1 0 ] >>",
         {"0 1 0 RG\n", "19.5 5 m\n", " c\n", " c\n", " c\n", " c\nS\n"}},
        {"Line", "<< /Rect [ 0 0 100 100 ] /L [ 10 10 90 80 ] /C [ 0 0 1 ] /BS << /W 3 >> >>",
         {"0 0 1 RG\n3 w\n", "10 10 m\n90 80 l\nS\n"}},
        {"Polygon", "<< /Rect [ 0 0 100 100 ] /Vertices [ 10 10 90 10 50 90 ] /IC [ 1 1 0 ] >>",
         {"10 10 m\n90 10 l\n50 90 l\nb\n"}},
        {"PolyLine", "<< /Rect [ 0 0 100 100 ] /Vertices [ 10 10 90 10 50 90 ] >>",
         {"10 10 m\n90 10 l\n50 90 l\nS\n"}},
        {"Ink", "<< /Rect [ 0 0 100 100 ] /InkList [ [ 1 2 3 4 5 6 ] [ 7 8 ] ] /C [ 1 0 0 ] >>",
         {"1 J 1 j\n", "1 2 m\n3 4 l\n5 6 l\nS\n", "7 8 m\n7 8 l\nS\n"}},
        {"Underline", "<< /Rect [ 0 0 100 100 ] /QuadPoints [ 10 24 60 24 10 10 60 10 ] "
                      "/C [ 0 0 1 ] >>",
         {"0 0 1 RG\n", "1 w\n", "10 11.12 m 60 11.12 l S\n"}},
        {"StrikeOut", "<< /Rect [ 0 0 100 100 ] /QuadPoints [ 10 24 60 24 10 10 60 10 ] >>",
         {"0 G\n", "10 14.9 m 60 14.9 l S\n"}},
        {"Squiggly", "<< /Rect [ 0 0 100 100 ] /QuadPoints [ 10 24 60 24 10 10 60 10 ] "
                     "/C [ 1 0 0 ] >>",
         {"1 0 0 RG\n", "10 11.12 m\n", " l\nS\n"}},
        {"Text", "<< /Rect [ 0 0 20 20 ] >>",
         {"1 1 0 rg\n0 G\n0.5 w\n0.5 0.5 19 19 re\nB\n", "4 15 m 16 15 l\n", "S\n"}},
        {"Text", "<< /Rect [ 0 0 20 20 ] /C [ 0 0 1 ] >>", {"0 0 1 rg\n"}},
    };
    for (const Case& c : cases) {
        std::string content = drawn(c.annotation, c.subtype);
        size_t at = 0;
        for (const char* piece : c.pieces) {
            size_t found = content.find(piece, at);
            EXPECT_NE(found, std::string::npos) << c.subtype << " " << c.annotation << "\nmissing "
                                                << piece << " in\n" << content;
            // Moving on by one character, not by the length of the piece, still makes repeated
            // pieces match different places: the circle needs four separate curve operators. After
            // a missing piece the position stays, so later pieces are still checked.
            if (found != std::string::npos) at = found + 1;
        }
    }
}

TEST(AnnotationAppearance, HighlightBlendsAndDegenerateGeometryDrawsNothing) {
    bool multiply = false;
    std::string content = drawn(
        "<< /Rect [ 0 0 100 100 ] /QuadPoints [ 10 24 60 24 10 10 60 10 ] >>", "Highlight", &multiply);
    EXPECT_TRUE(multiply);
    // QuadPoints lists the two upper corners and then the two lower ones, each from left to right.
    // The path swaps the last two so that it runs around the box instead of crossing itself.
    // Without C the colour is yellow.
    EXPECT_NE(content.find("1 1 0 rg\n/GSm gs\n10 24 m 60 24 l 60 10 l 10 10 l h f\n"),
              std::string::npos)
        << content;
    // Most of these have too little geometry: three numbers for a line, one for an ink point, four
    // of the eight for a quad. In the square, a border of 4 takes 2 from each side of a box only 1
    // wide.
    const std::pair<const char*, const char*> empty[] = {
        {"Text", "<< /Rect [ 0 0 1 1 ] /C [ 1 0 0 ] >>"},
        {"FreeText", "<< /Rect [ 0 0 10 10 ] /Contents (x) >>"},
        {"Square", "<< /Rect [ 0 0 1 1 ] /BS << /W 4 >> >>"}, // border wider than the box
        {"Line", "<< /Rect [ 0 0 10 10 ] /L [ 1 2 3 ] >>"},
        {"Ink", "<< /Rect [ 0 0 10 10 ] /InkList [ [ 1 ] ] /C [ ] >>"},
        {"Highlight", "<< /Rect [ 0 0 10 10 ] /QuadPoints [ 1 2 3 4 ] >>"},
        {"Polygon", "<< /Rect [ 0 0 10 10 ] /Vertices (x) >>"},
    };
    // Looks for the operator that starts a path, so colour or width settings left in the content
    // do not matter.
    for (auto [subtype, annotation] : empty)
        EXPECT_EQ(drawn(annotation, subtype).find(" m"), std::string::npos) << subtype;
}

TEST(AnnotationAppearance, StageKeepsAllowedKindsAndGivesThemAppearances) {
    // An attachment stays when it is itself a PDF/A file (the engine's own output here).
    const std::string pdfa = conformingPdfA();
    // The trailing numbers are the object numbers that the checks below use. Objects 16 and 17
    // differ only in the embedded file: a PDF/A document in 32, plain text in 33. Object 13 has
    // two states, and AS selects the second, so taking the first stream would give 30 instead of
    // 31. For the flags, 34 = 2 + 32 becomes 4, while 320 = 64 + 256 keeps its 64 and becomes 68.
    PdfDocument doc = withAnnotations(
        {
            "<< /Subtype /Square /Rect [ 10 10 60 40 ] /C [ 1 0 0 ] /F 2 >>",            // 10
            "<< /Subtype /Screen /Rect [ 0 0 1 1 ] >>",                                   // 11
            "<< /Subtype /RichMedia /Rect [ 0 0 1 1 ] >>",                                // 12
            "<< /Subtype /Text /Rect [ 0 0 20 20 ] /AS /Accepted /AP << /N << /None 30 0 R "
            "/Accepted 31 0 R >> >> >>",                                                  // 13
            "<< /Subtype /Popup /Rect [ 0 0 1 1 ] /F 34 >>",                              // 14
            "<< /Subtype /Link /Rect [ 0 0 1 1 ] /F 320 >>",                              // 15
            "<< /Subtype /FileAttachment /Rect [ 0 0 9 9 ] /FS << /EF << /F 32 0 R >> >> >>",  // 16
            "<< /Subtype /FileAttachment /Rect [ 0 0 9 9 ] /FS << /EF << /F 33 0 R >> >> >>",  // 17
            "<< /Subtype /Ink /Rect [ 0 0 9 9 ] /InkList [ [ 1 1 8 8 ] ] /F 256 >>",      // 18
            "<< /Subtype /Sound /Rect [ 0 0 1 1 ] >>",                                    // 19
        },
        {{30, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ]", "")},
         {31, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ]", "0 0 1 1 re f")},
         {32, rawStream("/Type /EmbeddedFile", pdfa)},
         {33, rawStream("/Type /EmbeddedFile", "plain text")}});
    std::string log = runAnnotationStage(doc);

    EXPECT_EQ(doc.objectByNumber(3).getKey("/Annots").unparse(),
              "[ 10 0 R 13 0 R 14 0 R 15 0 R 16 0 R 18 0 R ]");
    EXPECT_NE(log.find("Removed Screen annotation (forbidden kind)"), std::string::npos) << log;
    EXPECT_NE(log.find("Removed FileAttachment annotation (attachment that is not an archival PDF)"),
              std::string::npos)
        << log;

    // Flags: Print on; Hidden, NoView, ToggleNoView off, whatever the kind.
    for (auto [number, flags] : {std::pair{10, "4"}, {14, "4"}, {15, "68"}, {18, "4"}})
        EXPECT_EQ(doc.objectByNumber(number).getKey("/F").unparse(), flags) << number;

    // No border is given, so the width is 1 and the 50 by 30 box is inset by 0.5 on each side.
    EXPECT_NE(normalContent(doc, 10).find("1 0 0 RG\n1 w\n10.5 10.5 49 29 re\nS\n"),
              std::string::npos)
        << normalContent(doc, 10);
    Object square = doc.objectByNumber(10).getKey("/AP").getKey("/N");
    // The box equals Rect, so the content can use page coordinates directly; a viewer fits BBox
    // onto Rect, which here moves and scales nothing.
    EXPECT_EQ(square.getDict().getKey("/BBox").unparse(), "[ 10 10 60 40 ]");
    EXPECT_EQ(square.getDict().getKey("/Subtype").unparse(), "/Form");
    // The state dictionary gives way to the stream of the current state.
    EXPECT_EQ(doc.objectByNumber(13).getKey("/AP").unparse(), "<< /N 31 0 R >>");
    // Links and popups need none.
    EXPECT_FALSE(doc.objectByNumber(14).hasKey("/AP"));
    EXPECT_FALSE(doc.objectByNumber(15).hasKey("/AP"));
    // Every other kept kind has one, empty when there is nothing to draw.
    EXPECT_EQ(normalContent(doc, 16), "");
    EXPECT_NE(normalContent(doc, 18).find("1 1 m\n8 8 l\nS\n"), std::string::npos);
}
