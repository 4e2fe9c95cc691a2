// Forbidden actions and objects: what goes, what stays, and the log line of each removal.
#include "fixer/conformance/forbidden_objects.h"

#include <gtest/gtest.h>

#include "fixer/annotations/annotations.h"
#include "support/annotation_stage.h"
#include "support/raw_pdf.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;

namespace {

// Checks the removal of forbidden actions and objects on two levels: isAllowedAction directly, and
// the whole annotation stage on small PDFs written as raw object text. For the stage, each table
// row gives the objects of one PDF, and runOn completes them, parses the file, runs the stage and
// returns the text of one object together with the log. The test then compares that text exactly
// and searches the log for the expected line. This default page has no annotations, so a row that
// needs some supplies its own object 3.
const char* kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>";

// One row of the stage test. The object looked at need not be the one the log names: removing the
// document JavaScript is seen in object 4, the name dictionary, but logged for object 1, the
// catalog.
struct Case {
    const char* name;
    // The keys are the object numbers in the file, so a reference such as 5 0 R in one text needs
    // an entry with key 5.
    std::map<int, std::string> objects; // objects 1 (catalog) to 3 (page) are added when absent
    int object;                         // the object to look at afterwards
    // Compared character by character, so spacing counts and dictionary keys stand in sorted
    // order, whatever their order in the input: /Type /Pages /OpenAction comes back as /OpenAction
    // /Pages /Type.
    const char* expected;               // its text, references not followed
    const char* logLine;                // a line the log must hold; "" when nothing is removed
};

// Returns the object's text after the stage and hands back the stage's log through the parameter.
// If the file cannot be parsed, log keeps what the caller put in it.
std::string runOn(const Case& c, std::string& log) {
    std::map<int, std::string> objects = c.objects;
    // try_emplace leaves an object the case supplies as it is and adds just the absent ones. A
    // case that gives only object 4 thus gets a catalog, page tree and page that do not refer to
    // it, and expects the stage to reach it all the same.
    objects.try_emplace(1, "<< /Type /Catalog /Pages 2 0 R >>");
    objects.try_emplace(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    objects.try_emplace(3, kPage);
    auto doc = PdfDocument::parseMemory(c.name, rawPdf(objects));
    // Returned as the text, so the comparison in the test fails and shows the parse error next to
    // the case's name.
    if (!doc) return "parse failed: " + doc.error().message();
    log = runAnnotationStage(*doc);
    // Fetched after the stage has run, so an object that was replaced, like the PostScript
    // XObject, is seen in its new form under the same number.
    Object o = doc->objectByNumber(c.object);
    // For a stream only the dictionary is shown; its content can be judged at most by /Length.
    // Other objects are written out in full, while references inside them stay as references.
    return o.isStream() ? o.getDict().unparse() : o.unparseResolved();
}

} // namespace

TEST(ForbiddenObjects, AllowedActions) {
    // Each row is the action type, the name a Named action carries, and whether it is allowed. The
    // name decides for Named alone here: NextPage and LastPage pass, Print and an empty name do
    // not. The other types are asked with an empty name.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"GoTo", "", true},          {"GoToR", "", true},        {"URI", "", true},
        {"Thread", "", true},        {"GoToE", "", true},        {"SubmitForm", "", true},
        {"Named", "NextPage", true}, {"Named", "LastPage", true}, {"Named", "Print", false},
        {"Named", "", false},        {"JavaScript", "", false},  {"Launch", "", false},
        {"Sound", "", false},        {"Movie", "", false},       {"ResetForm", "", false},
        {"ImportData", "", false},   {"Hide", "", false},        {"Rendition", "", false},
        {"Trans", "", false},        {"SetOCGState", "", false}, {"GoTo3DView", "", false},
        {"SetState", "", false},     {"NoOp", "", false},        {"RichMediaExecute", "", false}};
    for (auto [type, named, allowed] : cases)
        EXPECT_EQ(actions::isAllowedAction(type, named), allowed) << type << " " << named;
}

// Rows with an empty log line guard against removing too much, such as a /Launch value under /A of
// a structure element, which is an attribute there and not an action. The other rows check that
// the forbidden part goes while its neighbours stay: of the /Next array with JavaScript, 5 0 R
// (URI) and 6 0 R (Sound), [ 5 0 R ] remains, but a single forbidden /Next takes the whole key
// with it.
TEST(ForbiddenObjects, RemovedOrKept) {
    // Expected texts also hold what the stage adds on its own: the link without flags gets /F 4,
    // and the page without a /Group gets a transparency group, while a page that has one keeps it.
    // An input that already has these entries keeps a row free of such additions. Some rows remove
    // more than their log line names, for instance /HTP along with /TR, or /OPI along with /Ref;
    // there the text is what proves it. /Length 12 in the /Ref row is the size of "0 0 1 1 re f",
    // the form's own content.
    const Case cases[] = {
        {"open action JavaScript",
         {{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert(1)) "
              ">> >>"}},
         1, "<< /Pages 2 0 R /Type /Catalog >>", "Removed JavaScript action from object 1"},
        {"open action destination stays",
         {{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [ 3 0 R /Fit ] >>"}}, 1,
         "<< /OpenAction [ 3 0 R /Fit ] /Pages 2 0 R /Type /Catalog >>", ""},
        {"document JavaScript name tree",
         {{1, "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R >>"},
          {4, "<< /JavaScript << /Names [ (a) 5 0 R ] >> /Dests << >> >>"},
          {5, "<< /S /JavaScript /JS (1) >>"}},
         4, "<< /Dests << >> >>", "Removed document JavaScript (Names/JavaScript) from object 1"},
        {"link with launch action stays without it",
         {{3, "<< /Type /Page /Parent 2 0 R /Annots [ 4 0 R ] >>"},
          {4, "<< /Subtype /Link /Rect [ 0 0 5 5 ] /A << /S /Launch /F (calc.exe) >> >>"}},
         4, "<< /F 4 /Rect [ 0 0 5 5 ] /Subtype /Link >>", "Removed Launch action from object 4"},
        {"link with URI action keeps it",
         {{3, "<< /Type /Page /Parent 2 0 R /Annots [ 4 0 R ] >>"},
          {4, "<< /Subtype /Link /F 4 /A << /S /URI /URI (https://example.org) >> >>"}},
         4, "<< /A << /S /URI /URI (https://example.org) >> /F 4 /Subtype /Link >>", ""},
        {"link with indirect GoTo action keeps it",
         {{3, "<< /Type /Page /Parent 2 0 R /Annots [ 4 0 R ] >>"},
          {4, "<< /Subtype /Link /F 4 /A 5 0 R >>"},
          {5, "<< /S /GoTo /D [ 3 0 R /Fit ] >>"}},
         4, "<< /A 5 0 R /F 4 /Subtype /Link >>", ""},
        {"outline item with a Named action other than a page turn",
         {{4, "<< /Title (x) /A << /S /Named /N /Print >> >>"}}, 4, "<< /Title (x) >>",
         "Removed Named (Print) action from object 4"},
        {"outline item with a page-turning Named action",
         {{4, "<< /Title (x) /A << /S /Named /N /NextPage >> >>"}}, 4,
         "<< /A << /N /NextPage /S /Named >> /Title (x) >>", ""},
        {"forbidden actions leave a chain of Next actions",
         {{4, "<< /S /GoTo /D [ 3 0 R /Fit ] /Next [ << /S /JavaScript /JS (1) >> 5 0 R 6 0 R ] "
              ">>"},
          {5, "<< /S /URI /URI (u) >>"},
          {6, "<< /S /Sound /Sound 7 0 R >>"}},
         4, "<< /D [ 3 0 R /Fit ] /Next [ 5 0 R ] /S /GoTo >>",
         "Removed Sound action from object 4"},
        {"a single forbidden Next action goes",
         {{4, "<< /S /URI /URI (u) /Next << /S /ResetForm >> >>"}}, 4, "<< /S /URI /URI (u) >>",
         "Removed ResetForm action from object 4"},
        {"additional actions of the catalog",
         {{1, "<< /Type /Catalog /Pages 2 0 R /AA << /WC << /S /JavaScript /JS (1) >> >> >>"}}, 1,
         "<< /Pages 2 0 R /Type /Catalog >>", "Removed additional actions (AA) from object 1"},
        {"additional actions of a page",
         {{3, "<< /Type /Page /Parent 2 0 R /AA << /O << /S /URI /URI (u) >> >> >>"}}, 3,
         "<< /Group << /CS /DeviceRGB /I true /S /Transparency /Type /Group >> /Parent 2 0 R "
         "/Type /Page >>",
         "Removed additional actions (AA) from object 3"},
        {"additional actions of an annotation",
         {{3, "<< /Type /Page /Parent 2 0 R /Annots [ 4 0 R ] >>"},
          {4, "<< /Subtype /Link /F 4 /AA << /E << /S /URI /URI (u) >> >> >>"}},
         4, "<< /F 4 /Subtype /Link >>", "Removed additional actions (AA) from object 4"},
        {"a structure attribute object under A is not an action",
         {{4, "<< /Type /StructElem /S /P /A << /O /Layout /S /Launch >> >>"}}, 4,
         "<< /A << /O /Layout /S /Launch >> /S /P /Type /StructElem >>", ""},
        {"transfer functions and halftone phase",
         {{4, "<< /Type /ExtGState /TR /Identity /HTP [ 1 1 ] /LW 2 >>"}}, 4,
         "<< /LW 2 /Type /ExtGState >>", "Removed transfer function (TR) from object 4"},
        {"TR2 Default stays",
         {{4, "<< /Type /ExtGState /TR2 /Default >>"}}, 4, "<< /TR2 /Default /Type /ExtGState >>",
         ""},
        {"TR2 function goes",
         {{4, "<< /Type /ExtGState /TR2 /Identity >>"}}, 4, "<< /Type /ExtGState >>",
         "Removed transfer function (TR2) from object 4"},
        {"threshold halftone goes",
         {{4, "<< /Type /ExtGState /HT 5 0 R >>"},
          {5, rawStream("/Type /Halftone /HalftoneType 6 /Width 1 /Height 1", "x")}},
         4, "<< /Type /ExtGState >>", "Removed halftone of type 6 from object 4"},
        {"type 1 halftone loses its name and transfer function",
         {{4, "<< /Type /ExtGState /HT << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction "
              "/Round /HalftoneName (h) /TransferFunction /Identity >> >>"}},
         4,
         "<< /HT << /Angle 45 /Frequency 60 /HalftoneType 1 /SpotFunction /Round >> /Type "
         "/ExtGState >>",
         "Removed halftone transfer function from object 4"},
        {"type 5 halftone keeps transfer functions of spot colourants only",
         {{4, "<< /Type /ExtGState /HT << /HalftoneType 5 /Default << /HalftoneType 1 "
              "/TransferFunction /Identity >> /Cyan << /HalftoneType 1 /TransferFunction "
              "/Identity >> /Spot << /HalftoneType 1 /TransferFunction /Identity >> >> >>"}},
         4,
         "<< /HT << /Cyan << /HalftoneType 1 >> /Default << /HalftoneType 1 >> /HalftoneType 5 "
         "/Spot << /HalftoneType 1 /TransferFunction /Identity >> >> /Type /ExtGState >>",
         "Removed halftone transfer function from object 4"},
        {"PostScript XObject becomes an empty form",
         {{4, rawStream("/Type /XObject /Subtype /PS", "0 0 moveto showpage")}}, 4,
         "<< /BBox [ 0 0 0 0 ] /Subtype /Form /Type /XObject >>",
         "Replaced PostScript XObject 4 by an empty form"},
        {"form loses its PostScript parts",
         {{4, rawStream("/Type /XObject /Subtype /Form /Subtype2 /PS /PS 5 0 R /BBox [ 0 0 1 1 ]",
                        "")},
          {5, rawStream("", "showpage")}},
         4, "<< /BBox [ 0 0 1 1 ] /Length 0 /Subtype /Form /Type /XObject >>",
         "Removed PostScript marker (Subtype2) from form 4"},
        {"form referring to a page of another file keeps its own content",
         {{4, rawStream("/Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Ref << /F (o.pdf) "
                        "/Page 0 >> /OPI << >>",
                        "0 0 1 1 re f")}},
         4, "<< /BBox [ 0 0 1 1 ] /Length 12 /Subtype /Form /Type /XObject >>",
         "Removed external page reference (Ref) from form 4"},
        {"alternate presentations and document requirements",
         {{1, "<< /Type /Catalog /Pages 2 0 R /Requirements [ << /S /EnableJavaScripts >> ] "
              "/Names << /AlternatePresentations << /Names [ ] >> >> >>"}},
         1, "<< /Names << >> /Pages 2 0 R /Type /Catalog >>",
         "Removed alternate presentations from object 1"},
        {"presentation steps of a page",
         {{3, "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency >> /PresSteps << >> >>"}},
         3, "<< /Group << /S /Transparency >> /Parent 2 0 R /Type /Page >>",
         "Removed presentation steps (PresSteps) from object 3"},
    };
    for (const Case& c : cases) {
        // A fresh log for each case, so a line left by an earlier one cannot satisfy or spoil this
        // check.
        std::string log;
        EXPECT_EQ(runOn(c, log), c.expected) << c.name;
        // The log may hold more lines than the one searched for: the /Next row removes two actions
        // but names just the Sound one. With an empty logLine the word "Removed" must not occur
        // anywhere, so a removal elsewhere in the document fails the case too.
        if (*c.logLine)
            EXPECT_NE(log.find(c.logLine), std::string::npos) << c.name << "\n" << log;
        else
            EXPECT_EQ(log.find("Removed"), std::string::npos) << c.name << "\n" << log;
    }
}
