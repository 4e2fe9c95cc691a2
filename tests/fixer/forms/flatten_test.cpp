// Form fields drawn into their pages before the form goes: placement of appearances, values
// drawn for fields without appearance, and which widgets are drawn.
#include "fixer/forms/flatten.h"

#include <gtest/gtest.h>

#include "fixer/annotations/annotations.h"
#include "fixer/forms/text_appearance.h"
#include "support/annotation_stage.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// The loop writes 95 entries, one for each code from 32 to 126, and that count has to match
// /FirstChar and /LastChar of font 20. With every width at 500 thousandths of the font size, a
// text is as wide as its length times half the size, so the positions expected below can be worked
// out by hand.
std::string widths500() {
    std::string w = "[";
    for (int c = 32; c <= 126; ++c) w += " 500";
    return w + " ]";
}

// A catalog with a form whose resources hold /Helv (embedded, every glyph 500 wide) and /Cour
// (not embedded); the page is object 3, its widgets and fields come from `objects`.
std::map<int, std::string> formDocument(std::map<int, std::string> objects) {
    // try_emplace leaves an object alone when the test has supplied that number, so a test can
    // bring its own catalog, page tree or page content. Fonts 20 to 23 are assigned with []
    // instead and replace whatever the test passed under those numbers.
    objects.try_emplace(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ ] /DR << /Font "
                           "<< /Helv 20 0 R /Cour 23 0 R >> >> /DA (/Helv 0 Tf 0 g) "
                           "/NeedAppearances true >> >>");
    objects.try_emplace(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    objects[20] = "<< /Type /Font /Subtype /TrueType /BaseFont /Arimo /FirstChar 32 /LastChar 126 "
                  "/Widths " + widths500() + " /FontDescriptor 21 0 R /Encoding /WinAnsiEncoding >>";
    objects[21] = "<< /Type /FontDescriptor /FontName /Arimo /FontFile2 22 0 R >>";
    objects[22] = rawStream("", "font");
    // Courier has no /FontDescriptor and so no font program. The field cour in the widget test
    // relies on this to be refused.
    objects[23] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    objects.try_emplace(4, rawStream("", "0 0 m 1 1 l S"));
    return objects;
}

PdfDocument parse(const std::map<int, std::string>& objects) {
    auto doc = PdfDocument::parseMemory("form", rawPdf(objects));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}


} // namespace

// A placement maps the appearance's box, after its own matrix has been applied, onto the widget's
// rectangle. The result leaves that matrix out, because the Do operator applies it by itself when
// the appearance is drawn.
TEST(FormFlatten, AppearancePlacement) {
    using forms::Matrix;
    struct Case {
        std::array<double, 4> bbox;
        Matrix matrix;
        std::array<double, 4> rect;
        std::optional<Matrix> expected;
    };
    // In the second row the rectangle's corners are swapped; sorted, they span 100 by 20, so the
    // 50 by 10 box is doubled. In the fifth row the matrix turns the box into [10 10 210 50],
    // which gives a scale of 100 / 200 = 0.5 and a shift of 0 - 0.5 * 10 = -5. The last two rows
    // leave a box without width, for which no scale exists, hence no value.
    const Case cases[] = {
        {{0, 0, 100, 20}, {1, 0, 0, 1, 0, 0}, {50, 700, 150, 720}, Matrix{1, 0, 0, 1, 50, 700}},
        {{0, 0, 50, 10}, {1, 0, 0, 1, 0, 0}, {150, 720, 50, 700}, Matrix{2, 0, 0, 2, 50, 700}},
        {{5, 5, 25, 15}, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 10}, Matrix{1, 0, 0, 1, -5, -5}},
        // Rotated a quarter turn by its own matrix: the box becomes [-20 0 0 100].
        {{0, 0, 100, 20}, {0, 1, -1, 0, 0, 0}, {10, 10, 30, 110}, Matrix{1, 0, 0, 1, 30, 10}},
        {{0, 0, 100, 20}, {2, 0, 0, 2, 10, 10}, {0, 0, 100, 20}, Matrix{0.5, 0, 0, 0.5, -5, -5}},
        {{0, 0, 0, 20}, {1, 0, 0, 1, 0, 0}, {0, 0, 10, 10}, std::nullopt},
        {{0, 0, 10, 10}, {0, 0, 0, 0, 0, 0}, {0, 0, 10, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto m = forms::appearancePlacement(c.bbox, c.matrix, c.rect);
        // Presence is asserted first, so that neither optional is read while empty. Rows that
        // expect no placement are finished after this check.
        ASSERT_EQ(m.has_value(), c.expected.has_value());
        if (!m) continue;
        for (int i = 0; i < 6; ++i) EXPECT_NEAR((*m)[i], (*c.expected)[i], 1e-9) << i;
    }
}

TEST(FormFlatten, DefaultAppearanceAndWrapping) {
    // A colour is found before or after Tf. CMYK is converted, so that 0 0 0 1 k comes back as 0 0
    // 0 rg, and a string without a colour gives black. Size 0 stands both for a missing font and
    // for a size left to be chosen.
    const std::tuple<const char*, const char*, double, const char*> das[] = {
        {"/Helv 12 Tf 0 g", "Helv", 12, "0 g"},
        {"0 0 1 rg /F1 0 Tf", "F1", 0, "0 0 1 rg"},
        {"/F2 9.5 Tf 0 0 0 1 k", "F2", 9.5, "0 0 0 rg"},
        {"1 0 0 rg", "", 0, "1 0 0 rg"},
        {"", "", 0, "0 g"},
        {"Tf g rg", "", 0, "0 g"}, // operators without operands
    };
    for (auto [text, font, size, colour] : das) {
        forms::DefaultAppearance da = forms::parseDefaultAppearance(text);
        EXPECT_EQ(da.font, font) << text;
        EXPECT_EQ(da.size, size) << text;
        EXPECT_EQ(da.colour, colour) << text;
    }
    // Counting one unit per character makes the width limit a number of characters, independent of
    // any font.
    auto chars = [](const std::string& s) { return static_cast<double>(s.size()); };
    // The limit is inclusive: "aaa bbb" measures 7 and stays whole at width 7. A word longer than
    // the line is cut into pieces, but it starts on a line of its own, which is why "x" stands
    // alone. The pair \r\n counts as one line break, not two.
    const std::tuple<const char*, double, std::vector<std::string>> wraps[] = {
        {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 100, {"aaa bbb ccc"}},
        {"a\nb\r\nc\rd", 100, {"a", "b", "c", "d"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"x abcdefghij", 4, {"x", "abcd", "efgh", "ij"}},
        {"", 5, {}},
    };
    for (auto [text, width, lines] : wraps) EXPECT_EQ(forms::wrapText(text, width, chars), lines) << text;
}

// Five of the nine widgets are drawn, named /Fx0 to /Fx4 in the order of /Annots: 10, 11, 12, 17
// and 19. Widget 13 is hidden (its flags 6 add hidden, 2, to print, 4), 14 lacks the print flag,
// 15 needs a font that is not embedded, and 16 is in a state for which its /N has no entry.
TEST(FormFlatten, WidgetsDrawnIntoThePage) {
    PdfDocument doc = parse(formDocument({
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 4 0 R /Resources "
            "<< /Font << >> >> /Annots [ 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
            "19 0 R ] >>"},
        // Text field with an appearance.
        {10, "<< /Subtype /Widget /FT /Tx /T (name) /V (Ann) /F 4 /Rect [ 100 700 200 720 ] "
             "/AP << /N 30 0 R >> >>"},
        // Text field with only a value: centred, blue, 12 points.
        {11, "<< /Subtype /Widget /FT /Tx /T (city) /V (Roma) /DA (/Helv 12 Tf 0 0 1 rg) /Q 1 /F 4 "
             "/Rect [ 100 600 300 620 ] >>"},
        // Check box: the appearance of its current state.
        {12, "<< /Subtype /Widget /FT /Btn /T (ok) /V /On /AS /On /F 4 /Rect [ 10 10 30 30 ] "
             "/AP << /N << /On 31 0 R /Off 32 0 R >> >> >>"},
        {13, "<< /Subtype /Widget /FT /Tx /T (hidden) /F 6 /Rect [ 0 0 9 9 ] /AP << /N 30 0 R >> >>"},
        {14, "<< /Subtype /Widget /FT /Tx /T (noprint) /Rect [ 0 0 9 9 ] /AP << /N 30 0 R >> >>"},
        {15, "<< /Subtype /Widget /FT /Tx /T (cour) /V (x) /DA (/Cour 10 Tf 0 g) /F 4 "
             "/Rect [ 0 0 90 20 ] >>"},
        {16, "<< /Subtype /Widget /FT /Btn /T (off) /AS /Off /F 4 /Rect [ 0 0 9 9 ] "
             "/AP << /N << /On 31 0 R >> >> >>"},
        // A multi-line text field's kid: type, value and flags come from the parent; the font
        // size from the form's default appearance (0: chosen, 10 for multi-line fields).
        {17, "<< /Subtype /Widget /Parent 18 0 R /F 4 /Rect [ 0 100 34 140 ] >>"},
        {18, "<< /FT /Tx /T (notes) /V (aaa bbb) /Ff 4096 /Kids [ 17 0 R ] >>"},
        // A field turned a quarter turn: laid out 40 wide, 20 high, turned back by its matrix.
        {19, "<< /Subtype /Widget /FT /Tx /T (up) /V (x) /F 4 /MK << /R 90 >> "
             "/Rect [ 300 300 320 340 ] >>"},
        {30, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 100 20 ]", "BT (Ann) Tj ET")},
        {31, rawStream("/BBox [ 0 0 20 20 ]", "0 0 20 20 re f")},
        {32, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ]", "")},
    }));
    std::string log = runAnnotationStage(doc);
    Object page = doc.objectByNumber(3);
    EXPECT_FALSE(page.hasKey("/Annots"));
    EXPECT_FALSE(doc.catalog()->hasKey("/AcroForm"));

    // The page's one content stream becomes the middle of three. The q before it and the Q after
    // it restore the graphics state, so that a transformation or colour left over from the page
    // cannot shift or tint the fields.
    Object contents = page.getKey("/Contents");
    ASSERT_TRUE(contents.isArray());
    ASSERT_EQ(contents.getArrayNItems(), 3);
    EXPECT_EQ(decodedStream(doc, contents.getArrayItem(0)), "q\n");
    EXPECT_EQ(contents.getArrayItem(1).unparse(), "4 0 R");
    // Each drawing has its own q and Q, so that one cm does not carry over to the next. The first
    // four shifts are the lower left corners of the rectangles. The turned field differs: its
    // matrix maps the 40 by 20 box to [-20 0 0 40], so a shift of 320 puts the left edge at 300.
    EXPECT_EQ(decodedStream(doc, contents.getArrayItem(2)),
              "Q\nq 1 0 0 1 100 700 cm /Fx0 Do Q\nq 1 0 0 1 100 600 cm /Fx1 Do Q\n"
              "q 1 0 0 1 10 10 cm /Fx2 Do Q\nq 1 0 0 1 0 100 cm /Fx3 Do Q\n"
              "q 1 0 0 1 320 300 cm /Fx4 Do Q\n");

    Object xobjects = page.getKey("/Resources").getKey("/XObject");
    EXPECT_EQ(xobjects.getKey("/Fx0").unparse(), "30 0 R");
    EXPECT_EQ(xobjects.getKey("/Fx2").unparse(), "31 0 R");
    // Fonts for drawn values go into the resources of the new appearance, so the page's own font
    // dictionary stays empty.
    EXPECT_EQ(page.getKey("/Resources").getKey("/Font").unparse(), "<< >>");
    // An appearance stream without the form keys receives them, and without resources of its
    // own it receives the form's, which readers would have used.
    EXPECT_EQ(doc.objectByNumber(31).getDict().getKey("/Subtype").unparse(), "/Form");
    EXPECT_EQ(doc.objectByNumber(31).getDict().getKey("/Resources").getKey("/Font").unparse(),
              "<< /Cour 23 0 R /Helv 20 0 R >>");

    Object city = xobjects.getKey("/Fx1");
    EXPECT_EQ(city.getDict().getKey("/BBox").unparse(), "[ 0 0 200 20 ]");
    EXPECT_EQ(city.getDict().getKey("/Resources").unparse(), "<< /Font << /F0 20 0 R >> >>");
    // Roma is 4 * 0.5 * 12 = 24 points wide, and centring it in 200 points gives (200 - 24) / 2 =
    // 88. The baseline lies 3.36 points below the middle of the 20 point high box.
    EXPECT_NE(decodedStream(doc, city).find("/F0 12 Tf\n0 0 1 rg\n1 0 0 1 88 6.64 Tm <526F6D61> Tj\n"),
              std::string::npos)
        << decodedStream(doc, city);

    // At 10 points each character is 5 wide, so "aaa bbb" would need 35 points in a field of 34
    // and is split. The baselines 30 and 18.5 are 11.5 apart, 1.15 times the font size.
    std::string notes = decodedStream(doc, xobjects.getKey("/Fx3"));
    EXPECT_NE(notes.find("/F0 10 Tf\n0 g\n1 0 0 1 2 30 Tm <616161> Tj\n1 0 0 1 2 18.5 Tm <626262> Tj"),
              std::string::npos)
        << notes;

    Object up = xobjects.getKey("/Fx4");
    // The rectangle is 20 wide and 40 high; the box swaps the two, so that the text is laid out
    // along the long side before the matrix turns it.
    EXPECT_EQ(up.getDict().getKey("/BBox").unparse(), "[ 0 0 40 20 ]");
    EXPECT_EQ(up.getDict().getKey("/Matrix").unparse(), "[ 0 1 -1 0 0 0 ]");
    EXPECT_NE(log.find("Drew form field city into its page"), std::string::npos) << log;
    EXPECT_NE(log.find("Drew form field notes into its page"), std::string::npos) << log;
    EXPECT_NE(log.find("[WARNING] Form field cour keeps no visible value: font /Cour is not "
                       "embedded"),
              std::string::npos)
        << log;
    for (const char* name : {"hidden", "noprint", "off"})
        EXPECT_EQ(log.find(std::string("Drew form field ") + name + " "), std::string::npos) << name;
}

// The page has no resources of its own and inherits object 5 from its parent. The catalog given
// here replaces the default one, so there is no /AcroForm, and the widget is still drawn from its
// appearance.
TEST(FormFlatten, InheritedResourcesAreCopiedAndTaggedPagesMarkArtifacts) {
    PdfDocument doc = parse(formDocument({
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot << /Type /StructTreeRoot >> >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /Resources 5 0 R >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents [ 4 0 R ] "
            "/Annots [ 10 0 R ] >>"},
        {5, "<< /Font << /F1 23 0 R >> /XObject << /Fx0 30 0 R >> >>"},
        {10, "<< /Subtype /Widget /FT /Btn /F 4 /Rect [ 0 0 20 20 ] /AP << /N 30 0 R >> >>"},
        {30, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ]", "0 0 20 20 re f")},
    }));
    runAnnotationStage(doc);
    Object page = doc.objectByNumber(3);
    // /Fx0 is already taken by the inherited resources, so the drawing gets the next free name,
    // /Fx1, even though both point at the same stream.
    EXPECT_EQ(page.getKey("/Resources").unparse(),
              "<< /Font << /F1 23 0 R >> /XObject << /Fx0 30 0 R /Fx1 30 0 R >> >>");
    // Object 5 belongs to the page tree node and could serve other pages too, so the new entry
    // must go into the page's copy and leave this one as it was.
    EXPECT_EQ(doc.objectByNumber(5).unparseResolved(), "<< /Font << /F1 23 0 R >> /XObject << /Fx0 30 0 R >> >>");
    Object contents = page.getKey("/Contents");
    // /Contents was already an array here; the two new streams join it as elements, without an
    // array inside an array.
    ASSERT_EQ(contents.getArrayNItems(), 3);
    // In a tagged document the drawings are not part of the structure tree, so they are enclosed
    // in an artifact. The marked section opens after the restoring Q and closes after the last
    // drawing, which keeps the pairs properly nested.
    EXPECT_EQ(decodedStream(doc, contents.getArrayItem(2)),
              "Q\n/Artifact BMC\nq 1 0 0 1 0 0 cm /Fx1 Do Q\nEMC\n");
}

TEST(FormFlatten, HostileFieldsStillFinish) {
    // A field tree that loops through Parent, and a very long value in a narrow multi-line field.
    std::string longValue(200000, 'w');
    // Widget 10 and field 11 are each other's parent, so a search for an inherited /FT that had no
    // stop would go round for good. The value of field 12 has no spaces, so wrapping has to cut
    // inside the word.
    PdfDocument doc = parse(formDocument({
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 4 0 R "
            "/Annots [ 10 0 R 12 0 R ] >>"},
        {10, "<< /Subtype /Widget /Parent 11 0 R /F 4 /Rect [ 0 0 50 20 ] >>"},
        {11, "<< /Parent 10 0 R /Kids [ 10 0 R ] >>"},
        {12, "<< /Subtype /Widget /FT /Tx /T (long) /Ff 4096 /V (" + longValue +
                 ") /F 4 /Rect [ 0 0 20 30 ] >>"},
    }));
    std::string log = runAnnotationStage(doc);
    EXPECT_NE(log.find("Drew form field long into its page"), std::string::npos) << log;
    // Only the lines that fit in the field are drawn.
    std::string drawn = decodedStream(doc, doc.objectByNumber(3).getKey("/Resources")
                                               .getKey("/XObject").getKey("/Fx0"));
    // The full value has 200000 characters, so a stream below 2000 bytes proves that the text was
    // cut to the field's height of 30 points.
    EXPECT_LT(drawn.size(), 2000u);
}
