// The PDF/A-2 rules of the conformance pass: one small hand-written file per rule, converted
// through the whole pipeline. Each output keeps the rule (checked on its objects), is logged with
// the repair, and renders like its input; files no repair can save are refused with the reason.
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/conformance/content_operators.h"
#include "fixer/conformance/level_a.h"
#include "fixer/conformance/names.h"
#include "fixer/content/operators.h"
#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"
#include "support/tools.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// A blue square from 20 to 180 on both axes, which leaves a 20-unit margin on the 200 x 200 page.
// It serves as page content and as form content, so a lost or moved drawing shows up in the render
// comparison.
const std::string kRectangle = "0 0 1 rg 20 20 160 160 re f\n";

// A one-page document (200 x 200) numbered 1 catalog, 2 pages, 3 page, 4 contents; `extra`
// objects from 5 on.
std::string onePage(const std::string& content, const std::string& resources = "",
                    const std::string& catalogEntries = "", std::map<int, std::string> extra = {},
                    const std::string& boxes = "/MediaBox [0 0 200 200]") {
    // Objects 1 to 4 are overwritten here whatever the caller put in `extra`, so a case must
    // number its own objects from 5. The map comes by value, which lets several cases share one
    // constant map such as `tree`.
    extra[1] = "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>";
    extra[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // `boxes` goes into the page dictionary as it stands, so it can carry other page entries too;
    // the annotation cases append /Annots to it. Passing a value replaces the default, so the
    // MediaBox has to be repeated.
    extra[3] = "<< /Type /Page /Parent 2 0 R " + boxes + " /Contents 4 0 R /Resources << " +
               resources + " >> >>";
    // The page content is object 4 in these files. The refusal text for nested q/Q names "object
    // 4", so renumbering here would break that case.
    extra[4] = rawStream("", content);
    return rawPdf(extra);
}

// For n of zero or less the result is the empty string. The trailing space in units such as "q "
// keeps the repeated operators apart.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

QPDFObjectHandle firstPage(QPDF& pdf) {
    return pdf.getAllPages().at(0);
}

// Works only while /Contents is a single stream, since it reads that object directly with its
// filters decoded. The UserUnit case, where the conversion turns /Contents into an array, reads
// the first element itself instead.
std::string pageContent(QPDF& pdf) {
    auto data = firstPage(pdf).getKey("/Contents").getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// One row of the table in cases(). Rows are aggregates filled by position, so the order of these
// fields is part of every row: a new field belongs at the end with a default, or the existing rows
// will shift.
struct Case {
    std::string name;
    std::string input;
    rules::Level conformance = rules::Level::B;
    bool pdfua = false;
    // Log lines the conversion must print, or (refused) texts its error must hold.
    std::vector<std::string> expected;
    // When true, the conversion has to fail and the row ends at the error text: `check`, the
    // rendering and the validator are not run, because there is no output to look at.
    bool refused = false;
    // Runs on the parsed output file. The empty default lets the test call it without asking
    // whether a row supplied one. It must return void, as the gtest ASSERT macros inside these
    // lambdas need that.
    std::function<void(QPDF&)> check = [](QPDF&) {};
    // How far a rendered pixel may move and still count as the same (ImageMagick -fuzz).
    std::string renderFuzz = "0%";
    // Rendered with Ghostscript instead of poppler, which ignores UserUnit.
    bool renderWithGhostscript = false;
};

// [/ICCBased <4-component profile>]: the CMYK profile that covers DeviceCMYK.
bool isCmykProfile(QPDFObjectHandle space) {
    // The order of the tests matters: the type and length are settled before an element is taken,
    // and the element is known to be a stream before its dictionary is read. A plain /DeviceCMYK
    // name therefore gives false at the first test.
    return space.isArray() && space.getArrayNItems() == 2 &&
           space.getArrayItem(0).isNameAndEquals("/ICCBased") &&
           space.getArrayItem(1).isStream() &&
           space.getArrayItem(1).getDict().getKey("/N").isInteger() &&
           space.getArrayItem(1).getDict().getKey("/N").getIntValue() == 4;
}

// Reads the output's /CS0 entry, the name used by each row that defines a colour space in its page
// resources.
QPDFObjectHandle firstColourSpace(QPDF& pdf) {
    return firstPage(pdf).getKey("/Resources").getKey("/ColorSpace").getKey("/CS0");
}

// Gives a null object when the entry is missing. The Type 3 row depends on that to show that the
// page's own resources were left without the profile.
QPDFObjectHandle defaultCmyk(QPDFObjectHandle resources) {
    return resources.getKey("/ColorSpace").getKey("/DefaultCMYK");
}

// Builds the whole table, input files included, on each call. The small helpers and shared strings
// in between sit just before the rows that use them; a row's text in `expected` must match the
// converter's messages word for word.
std::vector<Case> cases() {
    std::vector<Case> all;

    // The form has its real data inside the file while its dictionary also points outside.
    // Removing the three keys must leave the embedded drawing as the one that is shown, which the
    // render comparison confirms.
    all.push_back(
        {"external file keys dropped from a stream holding its data",
         onePage("/Fm1 Do\n", "/XObject << /Fm1 5 0 R >>", "",
                 {{5, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                "/F (missing.dat) /FFilter /FlateDecode "
                                "/FDecodeParms << >>",
                                kRectangle)}}),
         rules::Level::B,
         false,
         {"Removed external file entries (F, FFilter, FDecodeParms) from 1 stream(s)"},
         false,
         [](QPDF& pdf) {
             // A form XObject is a stream, so its keys are read from the stream's dictionary,
             // hence the final getDict().
             auto form =
                 firstPage(pdf).getKey("/Resources").getKey("/XObject").getKey("/Fm1").getDict();
             EXPECT_FALSE(form.hasKey("/F"));
             EXPECT_FALSE(form.hasKey("/FFilter"));
             EXPECT_FALSE(form.hasKey("/FDecodeParms"));
         }});
    // The embedded data is empty, so dropping /F as in the row above would silently lose the
    // drawing; refusal is the only honest result. The message is matched in two pieces because the
    // text between them, which identifies the stream, is not fixed by the test.
    all.push_back({"a stream whose data is only in an external file is refused",
                   onePage("/Fm1 Do\n", "/XObject << /Fm1 5 0 R >>", "",
                           {{5, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                          "/F (content.dat)",
                                          "")}}),
                   rules::Level::B,
                   false,
                   {"error enforcing PDF/A rules: stream ",
                    "reads its data from an external file, which PDF/A does not allow"},
                   true});

    // The dictionary hangs on the catalog, so that the writer keeps it.
    all.push_back(
        {"numbers and strings beyond the limits are clamped",
         onePage("0 0 1 rg 20 20 160 160 re 99999999999 0 m f\n", "", "/Extra 5 0 R",
                 {{5, "<< /Big 99999999999 /Low -99999999999 /Huge " + std::string(45, '9') +
                          ".5 /Long (" + std::string(40000, 'a') + ") >>"}}),
         rules::Level::B,
         false,
         {"Clamped 4 out-of-range number(s) to the PDF/A implementation limits",
          "Shortened 1 string(s) longer than 32767 bytes"},
         false,
         [](QPDF& pdf) {
             // The count of 4 in the log is made of Big, Low and Huge here plus the 99999999999 in
             // the page content. One run thus covers integers, a real, a string and content
             // operands.
             auto extra = pdf.getRoot().getKey("/Extra");
             EXPECT_EQ(extra.getKey("/Big").getIntValue(), 2147483647);
             EXPECT_EQ(extra.getKey("/Low").getIntValue(), -2147483648LL);
             // The input is 45 nines, about 1e45, far above the largest single-precision value of
             // about 3.403e38. Only an upper bound is checked, so the exact replacement is left
             // open.
             EXPECT_LE(extra.getKey("/Huge").getNumericValue(), 3.403e38);
             EXPECT_EQ(extra.getKey("/Long").getStringValue().size(), 32767u);
             // The clamped point begins a subpath with no line in it, so it paints nothing and the
             // page still renders as the plain square.
             EXPECT_NE(pageContent(pdf).find("2147483647 0 m"), std::string::npos);
         }});

    // The crop box spans 18000 units, from -9000 to 9000, and shrinks to the media box. The trim
    // box is 1 x 1, below the minimum of 3, and clipping cannot enlarge it, so it goes. Together
    // they make the logged count of 2.
    all.push_back({"page boxes out of range are clipped to the media box or removed",
                   onePage(kRectangle, "", "", {},
                           "/MediaBox [0 0 200 200] /CropBox [-9000 -9000 9000 9000] "
                           "/TrimBox [0 0 1 1]"),
                   rules::Level::B,
                   false,
                   {"Clipped or removed 2 page box(es) outside 3 to 14400 units"},
                   false,
                   [](QPDF& pdf) {
                       auto page = firstPage(pdf);
                       auto crop = page.getKey("/CropBox").getArrayAsVector();
                       // ASSERT guards the indexing below. Inside a lambda it leaves only the
                       // lambda, so the test still goes on to render and validate the same row.
                       ASSERT_EQ(crop.size(), 4u);
                       EXPECT_EQ(crop[2].getNumericValue(), 200);
                       EXPECT_EQ(crop[0].getNumericValue(), 0);
                       EXPECT_FALSE(page.hasKey("/TrimBox"));
                   }});
    // The 2 x 2 boxes on the node have no effect, because the page states its own, yet they still
    // break the size rule. They can be dropped without changing the page; when the page does
    // inherit such a box, as in a later row, the file is refused.
    all.push_back({"a page box of a page-tree node that the page overrides is dropped",
                   rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 2 2] "
                               "/CropBox [0 0 2 2] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox "
                               "[0 0 200 200] /Resources << >> /Contents 4 0 R >>"},
                           {4, rawStream("", kRectangle)}}),
                   rules::Level::B,
                   false,
                   {"Clipped or removed 2 page box(es) outside 3 to 14400 units"},
                   false,
                   [](QPDF& pdf) {
                       auto page = firstPage(pdf);
                       // getKey reads the node's own dictionary without any inheritance, so these
                       // two lines show that the entries are gone from the node itself, and the
                       // last one that the page kept its own box.
                       EXPECT_FALSE(page.getKey("/Parent").hasKey("/MediaBox"));
                       EXPECT_FALSE(page.getKey("/Parent").hasKey("/CropBox"));
                       EXPECT_EQ(page.getKey("/MediaBox").getArrayItem(2).getNumericValue(), 200);
                   }});
    // 20000 x 300 units inherited from the node, with a tiling pattern, a link and destinations
    // into the page: expressed in a UserUnit of 1.39 (20000 / 1.39 = 14388.5), everything on the
    // page and every place a destination shows on it divided by it.
    all.push_back(
        {"a page larger than 14400 units is expressed in a larger UserUnit",
         rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /XYZ 19000 250 2] >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 20000 300] >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Pattern << "
                     "/P0 5 0 R >> >> /Annots [6 0 R 7 0 R] >>"},
                 {4, rawStream("", "/Pattern cs /P0 scn 100 50 19800 200 re f\n"
                                   "1 0 0 rg 19000 100 500 100 re f\n")},
                 {5, rawStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] "
                               "/XStep 100 /YStep 100 /Resources << >> /Matrix [1 0 0 1 0 0]",
                               "0 0 1 rg 0 0 50 50 re f\n")},
                 {6, "<< /Type /Annot /Subtype /Link /Rect [19000 100 19500 200] /F 4 /Border "
                     "[0 0 0] /A << /S /URI /URI (https://example.com) >> >>"},
                 {7, "<< /Type /Annot /Subtype /Link /Rect [100 100 500 200] /F 4 /Border "
                     "[0 0 0] /Dest [3 0 R /FitR 19000 100 19500 200] >>"}}),
         rules::Level::B,
         false,
         {"Expressed 1 page(s) larger than 14400 units in a larger UserUnit"},
         false,
         [](QPDF& pdf) {
             auto page = firstPage(pdf);
             // 20000 / 14400 is about 1.3889, so 1.39 is the smallest value in whole hundredths
             // that fits: with 1.38 the width would still be 14492.8.
             EXPECT_NEAR(page.getKey("/UserUnit").getNumericValue(), 1.39, 1e-9);
             auto media = page.getKey("/MediaBox").getArrayAsVector();
             ASSERT_EQ(media.size(), 4u);
             EXPECT_NEAR(media[2].getNumericValue(), 20000 / 1.39, 0.001);
             EXPECT_NEAR(media[3].getNumericValue(), 300 / 1.39, 0.001);
             // The scaled box now belongs to the page. Had the old box stayed on the node, it
             // would still break the limit there.
             EXPECT_FALSE(page.getKey("/Parent").hasKey("/MediaBox"));
             auto rect = page.getKey("/Annots").getArrayItem(0).getKey("/Rect");
             EXPECT_NEAR(rect.getArrayItem(0).getNumericValue(), 19000 / 1.39, 0.001);
             // Destinations show the same places; the zoom stays.
             auto open = pdf.getRoot().getKey("/OpenAction");
             // In an /XYZ destination, elements 0 and 1 are the page and the type, 2 and 3 the
             // left and top coordinates, and 4 the zoom. Only the coordinates are lengths on the
             // page, so only they are divided.
             EXPECT_NEAR(open.getArrayItem(2).getNumericValue(), 19000 / 1.39, 0.001);
             EXPECT_NEAR(open.getArrayItem(3).getNumericValue(), 250 / 1.39, 0.001);
             EXPECT_EQ(open.getArrayItem(4).getNumericValue(), 2);
             auto dest = page.getKey("/Annots").getArrayItem(1).getKey("/Dest");
             // A /FitR destination has the page, the type and four coordinates. The loop compares
             // elements 2 to 5 with stated[0] to stated[3], so 19000 must become about 13669.06.
             ASSERT_EQ(dest.getArrayNItems(), 6);
             const double stated[] = {19000, 100, 19500, 200};
             for (int i = 2; i < 6; ++i)
                 EXPECT_NEAR(dest.getArrayItem(i).getNumericValue(), stated[i - 2] / 1.39, 0.001);
             auto matrix = page.getKey("/Resources").getKey("/Pattern").getKey("/P0").getDict()
                               .getKey("/Matrix");
             // A pattern's matrix maps to the page's default coordinate system and is not affected
             // by a `cm` in the content. It therefore needs its own scaling, or the tiles would be
             // 1.39 times too large against the shapes they fill.
             EXPECT_NEAR(matrix.getArrayItem(0).getNumericValue(), 1 / 1.39, 1e-6);
             auto contents = page.getKey("/Contents");
             // The scaling is put in front as a stream of its own, so /Contents becomes an array.
             // The number is 1 / 1.39 to eight decimals, and the opening q keeps the change of
             // matrix inside a saved state.
             ASSERT_TRUE(contents.isArray());
             auto first = contents.getArrayItem(0).getStreamData(qpdf_dl_all);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->getBuffer()),
                                   first->getSize()),
                       "q 0.71942446 0 0 0.71942446 0 0 cm\n");
         },
         "0%",
         true});
    // The long side needs a UserUnit of at least 20000 / 14400 = 1.389, but then the short side is
    // 4 / 1.389 = 2.88, under the minimum of 3. No value satisfies both sides.
    all.push_back({"a page too long for any UserUnit to bring both sides in range is refused",
                   onePage(kRectangle, "", "", {}, "/MediaBox [0 0 20000 4]"),
                   rules::Level::B,
                   false,
                   {"a page measures 20000 x 4 units; PDF/A allows 3 to 14400 each way"},
                   true});
    all.push_back({"a page that inherits a 2 x 2 media box is refused",
                   rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 2 2] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R >>"},
                           {4, rawStream("", kRectangle)}}),
                   rules::Level::B,
                   false,
                   {"a page measures 2 x 2 units"},
                   true});
    // This row and the next stand on either side of the limit: 28 levels pass untouched and 29 are
    // refused. The check looks for the full run of 28 q operators, so a conversion that flattened
    // the nesting would fail.
    all.push_back(
        {"graphics state nested 28 deep is kept",
         onePage(repeat("q ", 28) + kRectangle + repeat("Q ", 28)),
         rules::Level::B,
         false,
         {},
         false,
         [](QPDF& pdf) { EXPECT_NE(pageContent(pdf).find(repeat("q ", 28)), std::string::npos); }});
    all.push_back({"graphics state nested 29 deep is refused",
                   onePage(repeat("q ", 29) + kRectangle + repeat("Q ", 29)),
                   rules::Level::B,
                   false,
                   {"error enforcing PDF/A rules: object 4: content stream nests q/Q more than "
                    "28 levels deep"},
                   true});
    // DeviceN with n colourants whose tint transform keeps the last tint as the grey level; each
    // spot colourant is described in its Colorants dictionary, as PDF/A-2 wants.
    auto deviceN = [](int n) {
        std::string names, colorants;
        for (int i = 0; i < n; ++i) {
            const std::string name = "/Ink" + std::to_string(i);
            names += name + " ";
            // Each colourant gets a Separation whose function runs from 1 (white) at tint 0 to 0
            // (black) at tint 1. These entries describe the inks; the page itself is painted
            // through the tint transform in object 5.
            colorants += name + " [/Separation " + name +
                         " /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] ";
        }
        // The content gives n - 1 zero tints and then 0.4, and the function applies "exch pop" n -
        // 1 times, each time dropping the value below the top. For n = 3 the stack goes from 0 0
        // 0.4 to 0 0.4 to 0.4, which becomes the grey level.
        return onePage(
            "/CS0 cs " + repeat("0 ", n - 1) + "0.4 scn 20 20 160 160 re f\n",
            "/ColorSpace << /CS0 [/DeviceN [" + names + "] /DeviceGray 5 0 R << /Colorants << " +
                colorants + ">> >>] >>",
            "",
            {{5, rawStream("/FunctionType 4 /Domain [" + repeat("0 1 ", n) + "] /Range [0 1]",
                           "{ " + repeat("exch pop ", n - 1) + "}")}});
    };
    all.push_back(
        {"DeviceN with 32 colourants is kept", deviceN(32), rules::Level::B, false, {}, false, [](QPDF& pdf) {
             // Element 1 of a DeviceN array holds the colourant names, so its length is the number
             // that the limit of 32 applies to. The next row goes one over it.
             auto space = firstPage(pdf).getKey("/Resources").getKey("/ColorSpace").getKey("/CS0");
             EXPECT_EQ(space.getArrayItem(1).getArrayNItems(), 32);
         }});
    all.push_back({"DeviceN with 33 colourants is refused",
                   deviceN(33),
                   rules::Level::B,
                   false,
                   {"a DeviceN colour space has 33 colourants (at most 32 allowed)"},
                   true});

    // 142 bytes, so over the limit of 127 while being plain ASCII. The other name in the row, Fm
    // followed by the single byte E9, is short but not valid UTF-8, so each reason for renaming is
    // tested on its own.
    const std::string longName = "GS" + std::string(140, 'x');
    // Both names occur once as a resource key and once in the content, which gives the logged 4.
    // The two sides have to change alike: if only one did, the operator would name a resource that
    // no longer exists and the square would vanish.
    all.push_back(
        {"names that are not UTF-8 or too long are renamed in resources and content alike",
         onePage("/GS" + std::string(140, 'x') + " gs /Fm#e9 Do\n",
                 "/XObject << /Fm#e9 5 0 R >> /ExtGState << /" + longName + " << /CA 1 >> >>", "",
                 {{5, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", kRectangle)}}),
         rules::Level::B,
         false,
         {"Re-encoded 4 name(s) that were not valid UTF-8 or longer than 127 bytes"},
         false,
         [](QPDF& pdf) {
             auto resources = firstPage(pdf).getKey("/Resources");
             // qpdf hands out dictionary keys with their # escapes decoded, so the key is compared
             // as raw bytes here, while the page content below is searched for the escaped form
             // #c3#a9.
             EXPECT_TRUE(resources.getKey("/XObject").hasKey("/Fm\xC3\xA9"));
             auto states = resources.getKey("/ExtGState").getKeys();
             ASSERT_EQ(states.size(), 1u);
             // The shortened name itself is not fixed by the test. It is read back from the
             // resources, and the content must then use that same name, written the way qpdf would
             // write it.
             const std::string state = *states.begin();
             EXPECT_LE(state.size(), 128u); // with its slash
             std::string content = pageContent(pdf);
             EXPECT_NE(content.find("/Fm#c3#a9 Do"), std::string::npos) << content;
             EXPECT_NE(content.find(QPDFObjectHandle::newName(state).unparse() + " gs"),
                       std::string::npos)
                 << content;
         }});

    all.push_back(
        {"permission entries other than UR3 and DocMDP are removed",
         onePage(kRectangle, "", "/Perms << /UR3 << /Type /Sig >> /UR << /Type /Sig >> /Foo 1 >>"),
         rules::Level::B,
         false,
         {"Removed 2 permission entries other than UR3 and DocMDP"},
         false,
         [](QPDF& pdf) {
             auto perms = pdf.getRoot().getKey("/Perms");
             // /UR and /Foo are the two entries counted in the log. Comparing the whole key set
             // shows both that they are gone and that nothing else was added.
             EXPECT_EQ(perms.getKeys(), std::set<std::string>{"/UR3"});
         }});

    // Each undefined operator sits in a different place: foo between BX and EX, bar in plain page
    // content, baz inside a form. The log lists them by name in alphabetical order and not in
    // order of appearance.
    all.push_back({"undefined operators are removed with their operands, in BX/EX or not",
                   onePage("BX 1 2 /X foo EX 0 0 1 rg (a) [1 2] bar 20 20 160 160 re f /Fm1 Do\n",
                           "/XObject << /Fm1 5 0 R >>", "",
                           {{5, rawStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]",
                                          "1 0 0 rg 7 baz 50 50 20 20 re f")}}),
                   rules::Level::B,
                   false,
                   {"Removed 3 undefined content operator(s) with their operands: bar, baz, foo"},
                   false,
                   [](QPDF& pdf) {
                       auto form = firstPage(pdf)
                                       .getKey("/Resources")
                                       .getKey("/XObject")
                                       .getKey("/Fm1")
                                       .getStreamData(qpdf_dl_all);
                       std::string formContent(reinterpret_cast<const char*>(form->getBuffer()),
                                               form->getSize());
                       EXPECT_EQ(formContent.find("baz"), std::string::npos) << formContent;
                       std::string content = pageContent(pdf);
                       EXPECT_EQ(content.find("foo"), std::string::npos) << content;
                       // The operands have to go with their operator. Left behind, the string and
                       // the array would become extra operands of the `re` that follows.
                       EXPECT_EQ(content.find("(a)"), std::string::npos) << content;
                       EXPECT_NE(content.find("0 0 1 rg"), std::string::npos) << content;
                       EXPECT_NE(content.find("20 20 160 160 re f"), std::string::npos);
                       EXPECT_NE(content.find("BX"), std::string::npos);
                   }});

    // The four places that can name an intent each hold /Vivid: the `ri` operator, the graphics
    // state, the image dictionary and the inline image. The closing /Perceptual is a standard
    // intent and must survive.
    all.push_back(
        {"non-standard rendering intents become RelativeColorimetric",
         onePage("/Vivid ri /GS1 gs " + kRectangle +
                     "q 40 0 0 40 10 10 cm /Im1 Do Q "
                     "q 20 0 0 20 150 150 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx "
                     "/Intent /Vivid ID FF0000> EI Q /Perceptual ri\n",
                 "/ExtGState << /GS1 << /RI /Vivid >> >> /XObject << /Im1 5 0 R >>", "",
                 {{5, rawStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 "
                                "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Intent /Vivid "
                                "/Filter /ASCIIHexDecode",
                                "FF000000FF00>")}}),
         rules::Level::B,
         false,
         {"Mapped 4 non-standard rendering intent(s) to RelativeColorimetric"},
         false,
         [](QPDF& pdf) {
             auto resources = firstPage(pdf).getKey("/Resources");
             EXPECT_EQ(resources.getKey("/ExtGState").getKey("/GS1").getKey("/RI").getName(),
                       "/RelativeColorimetric");
             EXPECT_EQ(
                 resources.getKey("/XObject").getKey("/Im1").getDict().getKey("/Intent").getName(),
                 "/RelativeColorimetric");
             std::string content = pageContent(pdf);
             EXPECT_EQ(content.find("Vivid"), std::string::npos) << content;
             EXPECT_NE(content.find("/Perceptual ri"), std::string::npos) << content;
         }});

    // DeviceCMYK where the sRGB output intent does not reach it by itself. Viewers show DeviceCMYK
    // with their own approximation and the profile with the plain conversion: on yellow, the
    // colour of these rows, the two differ by a few levels of one channel.
    const std::string described =
        "Described DeviceCMYK colours with the CMYK profile (DefaultCMYK) in 1 resource "
        "dictionaries";
    // Starts with a space because the rows put it straight after the count and the words "colour
    // space(s)".
    const std::string alternates = " the CMYK profile as alternate in place of DeviceCMYK";
    // A tint t becomes 0 0 t 0 in CMYK, so the full tint of 1 is pure yellow, the colour for which
    // the 6% tolerance of these rows is meant.
    const std::string yellow = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >>";
    all.push_back(
        {"a Separation with a DeviceCMYK alternate takes the CMYK profile as alternate",
         onePage("/CS0 cs 1 scn 20 20 160 160 re f\n",
                 "/ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK " + yellow + "] >>"),
         rules::Level::B,
         false,
         {"Gave 1 Separation/DeviceN colour space(s)" + alternates},
         false,
         [](QPDF& pdf) {
             // Element 2 of a Separation array is the alternate space. The name and the tint
             // function stay valid as they are, because the profile also takes four components.
             EXPECT_TRUE(isCmykProfile(firstColourSpace(pdf).getArrayItem(2)))
                 << firstColourSpace(pdf).unparse();
         },
         "6%"});
    // The tint function drops the second tint and puts the first in the yellow place: 1 0.5
    // becomes 1, then 1 0 0, then 0 0 1 after the roll, and finally 0 0 1 0. The log counts 2
    // because the Separation under /Colorants has a CMYK alternate of its own.
    all.push_back(
        {"a DeviceN and its colourants take the CMYK profile as alternate",
         onePage("/CS0 cs 1 0.5 scn 20 20 160 160 re f\n",
                 "/ColorSpace << /CS0 [/DeviceN [/Yellow /Spot] /DeviceCMYK 5 0 R << /Colorants "
                 "<< /Spot [/Separation /Spot /DeviceCMYK " +
                     yellow + "] >> >>] >>",
                 "",
                 {{5, rawStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                                "{ pop 0 0 3 -1 roll 0 }")}}),
         rules::Level::B,
         false,
         {"Gave 2 Separation/DeviceN colour space(s)" + alternates},
         false,
         [](QPDF& pdf) {
             auto space = firstColourSpace(pdf);
             auto spot = space.getArrayItem(4).getKey("/Colorants").getKey("/Spot");
             EXPECT_TRUE(isCmykProfile(space.getArrayItem(2))) << space.unparse();
             EXPECT_TRUE(isCmykProfile(spot.getArrayItem(2))) << spot.unparse();
         },
         "6%"});
    // The font has no resources and its glyph names none: it receives its own.
    all.push_back(
        {"a Type 3 glyph drawing in DeviceCMYK has DefaultCMYK in its font's resources",
         onePage("BT /T3 160 Tf 20 20 Td (a) Tj ET\n", "/Font << /T3 5 0 R >>", "",
                 {{5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
                      "[0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> /Encoding << /Type "
                      "/Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths "
                      "[1000] >>"},
                  {6, rawStream("", "1000 0 d0 0 0 1 0 k 0 0 1000 1000 re f\n")}}),
         rules::Level::B,
         false,
         {described},
         false,
         [](QPDF& pdf) {
             // The glyph is a square of 1000 units, scaled by 0.001 and a font size of 160 to the
             // usual 160 x 160 square. The profile must land in the font's resources alone, which
             // agrees with the single dictionary in the log.
             auto font = firstPage(pdf).getKey("/Resources").getKey("/Font").getKey("/T3");
             EXPECT_TRUE(isCmykProfile(defaultCmyk(font.getKey("/Resources"))));
             EXPECT_TRUE(defaultCmyk(firstPage(pdf).getKey("/Resources")).isNull());
         },
         "6%"});
    // One annotation (object 5) whose normal appearance has neither Subtype nor resources, as
    // some writers leave it, and paints its rectangle in CMYK yellow.
    auto annotated = [](const std::string& annotEntries, const std::string& catalogEntries) {
        // The appearance's 120 x 120 box matches the size of the rectangle from 40 to 160, so it
        // is drawn without scaling. The catalog entries let the same object 5 also serve as a form
        // field.
        return onePage(kRectangle, "", catalogEntries,
                       {{5, "<< /Type /Annot " + annotEntries +
                                " /Rect [40 40 160 160] /F 4 /AP << /N 6 0 R >> >>"},
                        {6, rawStream("/BBox [0 0 120 120]", "0 0 1 0 k 0 0 120 120 re f\n")}},
                       "/MediaBox [0 0 200 200] /Annots [5 0 R]");
    };
    all.push_back(
        {"an annotation appearance drawing in DeviceCMYK receives resources with DefaultCMYK",
         annotated("/Subtype /Square /C [1 0 0]", ""),
         rules::Level::B,
         false,
         {described},
         false,
         [](QPDF& pdf) {
             auto annots = firstPage(pdf).getKey("/Annots");
             ASSERT_EQ(annots.getArrayNItems(), 1);
             auto normal = annots.getArrayItem(0).getKey("/AP").getKey("/N");
             // Stops the check before getDict() is called on something other than a stream, and
             // shows that the annotation has kept its appearance.
             ASSERT_TRUE(normal.isStream());
             EXPECT_TRUE(isCmykProfile(defaultCmyk(normal.getDict().getKey("/Resources"))));
         },
         "6%"});
    // Drawn into the page by the annotation stage, after the images and colours: its form has no
    // resources and draws with the page's.
    all.push_back(
        {"a form field appearance drawing in DeviceCMYK gives its page DefaultCMYK",
         annotated("/Subtype /Widget /FT /Tx /T (f) /V (x)", "/AcroForm << /Fields [5 0 R] >>"),
         rules::Level::B,
         false,
         {"Drew form field f into its page", described},
         false,
         [](QPDF& pdf) {
             // The default must be in the page's resources here, because the form was drawn into
             // the page and looks its colours up there. This fails if the colour step has already
             // finished with the page by the time the field is drawn.
             EXPECT_TRUE(isCmykProfile(defaultCmyk(firstPage(pdf).getKey("/Resources"))));
         },
         "6%"});

    // Tagged, but not marked so: the pre-flight check only asks for both entries.
    const std::string tagged = "/StructTreeRoot 5 0 R /MarkInfo << /Marked false >> ";
    // The structure element carries a language that cannot be repaired, so the rows using this
    // tree have a tag below the catalog as well as the catalog's own.
    const std::map<int, std::string> tree = {
        {5, "<< /Type /StructTreeRoot /K 6 0 R >>"},
        {6, "<< /Type /StructElem /S /P /P 5 0 R /Lang (english please) >>"}};
    all.push_back({"level A marks the document tagged and repairs or drops language tags",
                   onePage(kRectangle, "", tagged + "/Lang (it_IT)", tree),
                   rules::Level::A,
                   false,
                   {"Marked the document as tagged (MarkInfo Marked true)",
                    "Repaired language tag \"it_IT\" as \"it-IT\"",
                    "Removed invalid language tag \"english please\""},
                   false,
                   [](QPDF& pdf) {
                       auto root = pdf.getRoot();
                       EXPECT_TRUE(root.getKey("/MarkInfo").getKey("/Marked").getBoolValue());
                       EXPECT_EQ(root.getKey("/Lang").getUTF8Value(), "it-IT");
                       auto element = root.getKey("/StructTreeRoot").getKey("/K");
                       // An unreadable tag on an element is removed and not replaced by a guess.
                       // The catalog's it_IT, by contrast, differs from a valid tag only in its
                       // separator and is repaired.
                       EXPECT_FALSE(element.hasKey("/Lang"));
                   }});
    // The same tree as above, but with PDF/UA asked for as well and a catalog tag with nothing
    // usable in it. The bad tag is logged as removed and the catalog ends up with "it", not
    // without a language.
    all.push_back(
        {"with PDF/UA repairs an unreadable catalog language takes the default",
         onePage(kRectangle, "", tagged + "/Lang (!!)", tree),
         rules::Level::A,
         true,
         {"Removed invalid language tag \"!!\""},
         false,
         [](QPDF& pdf) { EXPECT_EQ(pdf.getRoot().getKey("/Lang").getUTF8Value(), "it"); }});
    // The counterpart of the level A rows: the same it_IT must come through unchanged, and no
    // MarkInfo may appear, so the level A repairs do not leak into level B.
    all.push_back({"language tags are left alone at level B",
                   onePage(kRectangle, "", "/Lang (it_IT)"),
                   rules::Level::B,
                   false,
                   {},
                   false,
                   [](QPDF& pdf) {
                       EXPECT_EQ(pdf.getRoot().getKey("/Lang").getUTF8Value(), "it_IT");
                       EXPECT_FALSE(pdf.getRoot().hasKey("/MarkInfo"));
                   }});
    return all;
}

// Number of pixels that differ by more than `fuzz` between the first pages of two files rendered
// at 36 dpi.
std::string differingPixels(const fs::path& a, const fs::path& b, const fs::path& dir,
                            const std::string& fuzz, bool ghostscript) {
    // Returns text and not a number, so that a failed render comes back as a message naming the
    // file. The caller compares the result with "0", and either kind of failure then shows in the
    // test output.
    for (auto [pdf, png] : {std::pair{a, dir / "a"}, std::pair{b, dir / "b"}}) {
        // At 36 dpi a 200-unit page becomes 100 x 100 pixels. pdftoppm adds the .png ending to the
        // name it is given, whereas Ghostscript takes the full file name, so the ending is written
        // out only for the latter.
        const std::string command =
            ghostscript ? "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r36 -dLastPage=1 "
                          "-sOutputFile='" + png.string() + ".png' '" + pdf.string() + "'"
                        : "pdftoppm -r 36 -singlefile -png '" + pdf.string() + "' '" +
                              png.string() + "'";
        if (shell(command + " 2>/dev/null") != 0) return "render failed: " + pdf.string();
    }
    // compare prints its count on standard error, hence the redirection of stream 2 into a file.
    // Its exit status is ignored because it is also non-zero when the images merely differ.
    shell("compare -metric AE -fuzz " + fuzz + " '" + (dir / "a.png").string() + "' '" + (dir / "b.png").string() +
          "' null: 2>'" + (dir / "ae.txt").string() + "'");
    std::string ae = readFile(dir / "ae.txt");
    // Keeps the first word only, as some versions print a second figure after the count. If
    // compare fails, its error text is cut the same way and does not equal "0", so the test still
    // fails.
    return ae.substr(0, ae.find_first_of(" \n"));
}

} // namespace

TEST(ConformanceRules, EachRuleIsRepairedOrRefused) {
    // The outside tools are optional: without them the rendering and validation steps are skipped,
    // and the log, error and object checks still run on every machine.
    bool render = haveTool("pdftoppm") && haveTool("compare");
    // The independent validator, with its list of findings that only PDF/A-1 forbids.
    fs::path oracle = fs::path(NUVRA_SOURCE_DIR) / "tests/pdfa/preflight.py";
    bool validate = haveTool("java") && haveTool("python3") && fs::exists(oracle) &&
                    fs::exists(oracle.parent_path() / "pdfa1_only_codes.tsv");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, so the fixed names in.pdf and out.pdf cannot pick up a
        // file from the row before.
        TempDir dir;
        writeFile(dir.file("in.pdf"), c.input);
        ConversionOptions options;
        options.Level = c.conformance;
        options.ApplyPDFUA = c.pdfua;
        ::testing::internal::CaptureStdout();
        // The log is captured from standard output around this one call. The captured text must be
        // fetched before the first ASSERT below, since a return from the test in between would
        // leave the capture open.
        auto result = FixPDFA(platform::pathText(dir.file("in.pdf")),
                              platform::pathText(dir.file("out.pdf")), options);
        std::string log = ::testing::internal::GetCapturedStdout();
        if (c.refused) {
            // An ASSERT here or below ends the whole test and leaves the remaining rows untried,
            // whereas a failed EXPECT lets the loop continue. The trace set above names the row in
            // either case.
            ASSERT_FALSE(result) << log;
            for (const auto& text : c.expected)
                EXPECT_NE(result.error().message().find(text), std::string::npos)
                    << result.error().message();
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        // The space in front and the newline behind pin the line's start and end, so "Clamped 4
        // ..." does not match a line that says "Clamped 14 ...". Extra log lines are accepted: an
        // empty list does not demand an empty log.
        for (const auto& line : c.expected)
            EXPECT_NE(log.find(" " + line + "\n"), std::string::npos) << log;
        // The output is read back from disk and parsed anew, so the checks see what was really
        // written and not the converter's state in memory.
        auto out = PdfDocument::parseMemory("out.pdf", readFile(dir.file("out.pdf")));
        ASSERT_TRUE(out) << out.error().message();
        c.check(out->qpdf());
        if (render && (!c.renderWithGhostscript || haveTool("gs"))) {
            EXPECT_EQ(differingPixels(dir.file("in.pdf"), dir.file("out.pdf"), dir.path(),
                                      c.renderFuzz, c.renderWithGhostscript),
                      "0");
        }
        if (validate) {
            // The script's exit status decides. Both of its output streams go to a file, which is
            // printed only on failure so that the findings can be read in the test log.
            EXPECT_EQ(shell("python3 '" + oracle.string() + "' '" + dir.file("out.pdf").string() +
                            "' >'" + dir.file("oracle.txt").string() + "' 2>&1"),
                      0)
                << readFile(dir.file("oracle.txt"));
        }
    }
}

TEST(ConformanceRules, LanguageTags) {
    using conformance::isValidLanguageTag;
    using conformance::repairedLanguageTag;
    // Covers the shapes a tag can take: script and region, a variant that starts with a digit
    // (1996), a numeric region (419), an extension followed by private use, and private use alone.
    for (const char* tag : {"en", "it-IT", "zh-Hant-TW", "de-CH-1996", "sl-rozaj-biske",
                            "en-a-bbb-x-a-ccc", "x-private", "es-419", "zh-yue-HK"})
        EXPECT_TRUE(isValidLanguageTag(tag)) << tag;
    // Near misses of the forms above: the wrong separator, empty parts, a language of one letter,
    // and an `a` or `x` with nothing after it.
    for (const char* tag :
         {"", "it_IT", "english", "en-", "-en", "e", "en--US", "en-a", "x-", "en-US-x", "12"})
        EXPECT_FALSE(isValidLanguageTag(tag)) << tag;
    // Each row needs other steps: underscores become hyphens, a charset after the dot or a
    // modifier after the @ is cut off, blanks are trimmed, and case is set to lower for the
    // language, title for the script and upper for the region.
    const std::vector<std::pair<std::string, std::string>> repairs = {{"it_IT", "it-IT"},
                                                                      {"en_us.UTF-8", "en-US"},
                                                                      {" DE ", "de"},
                                                                      {"de_DE@euro", "de-DE"},
                                                                      {"ZH_hant_tw", "zh-Hant-TW"}};
    for (const auto& [from, to] : repairs)
        EXPECT_EQ(repairedLanguageTag(from), to) << from;
    // No value means that nothing usable was found, which is the outcome that makes level A remove
    // a tag.
    for (const char* hopeless : {"english", "!!", ""})
        EXPECT_EQ(repairedLanguageTag(hopeless), std::nullopt) << hopeless;
}

TEST(ConformanceRules, NameReEncoding) {
    using conformance::conformingName;
    // No value means the name already conforms and can stay as it is. This holds for valid UTF-8
    // outside ASCII as well, as the next line shows.
    EXPECT_EQ(conformingName("F1"), std::nullopt);
    EXPECT_EQ(conformingName("caf\xC3\xA9"), std::nullopt);
    EXPECT_EQ(conformingName("caf\xE9"), "caf\xC3\xA9");                   // Latin-1 byte
    // Invalid input is read byte by byte as Latin-1: C0 becomes C3 80 and AF becomes C2 AF. The
    // overlong form is not decoded to the slash it imitates.
    EXPECT_EQ(conformingName("\xC0\xAF"), "\xC3\x80\xC2\xAF");             // overlong slash
    EXPECT_EQ(conformingName("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80"); // surrogate
    // Two names of 200 bytes that differ only in the last one. Simply cutting them to the limit
    // would make them equal, and two resources would then share one name.
    std::string a(200, 'a'), b = a;
    b.back() = 'b';
    auto shortA = conformingName(a), shortB = conformingName(b);
    // Both must hold a value before they are dereferenced below.
    ASSERT_TRUE(shortA && shortB);
    EXPECT_LE(shortA->size(), kMaxNameBytes);
    EXPECT_NE(*shortA, *shortB); // distinct long names stay distinct
    // Cut at a character boundary, never inside a two-byte character.
    auto accented = conformingName(std::string(1, 'a') + std::string(150, '\xE9'));
    // The name grows to 1 + 150 * 2 = 301 bytes in UTF-8. The leading `a` makes the two-byte
    // characters begin at odd offsets, so cutting to an even number of bytes would split one of
    // them.
    ASSERT_TRUE(accented);
    EXPECT_TRUE(conformance::isValidUtf8(*accented));
    EXPECT_LE(accented->size(), kMaxNameBytes);
}

TEST(ConformanceRules, ContentThatConformsIsNotRewritten) {
    conformance::Repairs repairs;
    // Holds what a careless scan could trip over: a byte FF as image data, abbreviated inline
    // image keys, and a standard intent that needs no mapping.
    const std::string content = "q 1 0 0 1 0 0 cm BT /F1 12 Tf (x) Tj ET "
                                "BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI /Saturation ri Q\n";
    auto r = conformance::conformContent(content, true, repairs);
    ASSERT_TRUE(r) << r.error().message();
    // No value tells the caller that the stream needs no change, which is different from a value
    // holding the same text.
    EXPECT_EQ(*r, std::nullopt);
    EXPECT_EQ(repairs.removedOperatorCount, 0);
    // Inline image data that looks like an operator is data, not an operator.
    auto data = conformance::conformContent("BI /W 2 /H 1 /BPC 8 /CS /G ID zz EI\n", true, repairs);
    // The image is 2 x 1 with 8 bits of grey, so its data is exactly the two bytes "zz", which
    // would be an undefined operator if they were read as content.
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, std::nullopt);
}

// Streams that need a repair are found whatever their layout; the quick scan that lets
// conforming streams through must not hide any of them.
TEST(ConformanceRules, EveryRepairIsFoundInContent) {
    // Each pair is an input and its expected result; an empty result stands for no change, as for
    // the long but in-range 595.27559055. A removed operation takes the space before it along and
    // leaves a newline, so "cm foo EMC" becomes "cm", a newline and " EMC". The rows with NUL
    // bytes state their lengths because a plain literal would end at the first NUL.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/P <</MCID 0>> BDC 1 0 0 1 0 0 cm foo EMC", "/P <</MCID 0>> BDC 1 0 0 1 0 0 cm\n EMC"},
        {"[(a) 12345678901 (b)] TJ", "[(a) 2147483647 (b)] TJ"},
        {"0.5 w 595.27559055 0 m", ""},
        {"/Vivid ri", "/RelativeColorimetric ri"},
        {"/A#e9 gs", "/A#c3#a9 gs"},
        {"/P << /Lang (en) >> BDC EMC %comment\n d1x", "/P << /Lang (en) >> BDC EMC\n"},
        {"/Span <</Lang (it_IT) /MCID 2>> BDC EMC", "/Span <</Lang (it-IT) /MCID 2>> BDC EMC"},
        {"/Span <</MCID 2 /Lang (!!)>> BDC EMC", "/Span <</MCID 2 >> BDC EMC"},
        // A word that only starts like a number is an undefined operator.
        {"0 0 m 1e5 2.5.1", "0 0 m\n"},
        // A hexadecimal string ends at its first stray byte, and what follows is read anew: here
        // the undefined operator "2x", which goes with its operand, the string's damaged start.
        {"q <1[2x> Tj Q", "q\n> Tj Q"},
        // NUL is white space: it separates operators and ends names.
        {std::string("q\0Q /Vivid\0ri", 13), std::string("q\0Q\n/RelativeColorimetric ri", 28)},
        // A string hides what looks like an operator; a comment goes with the operation it is in.
        {"(a\\) foo) Tj % foo\r\nfoo\t/A#e9\tgs", "(a\\) foo) Tj\n\t/A#c3#a9\tgs"},
    };
    for (const auto& [in, out] : rows) {
        // Fresh for each row, so that no counts carry over from one stream to the next.
        conformance::Repairs repairs;
        auto r = conformance::conformContent(in, true, repairs);
        ASSERT_TRUE(r) << in;
        // value_or turns "no change" into the empty string used in the table. The comparison is
        // exact, so it also covers the white space around each repair and the untouched bytes on
        // both sides.
        EXPECT_EQ(r->value_or(""), out) << in;
    }
}
