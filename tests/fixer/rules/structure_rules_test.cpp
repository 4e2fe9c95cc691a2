// Logical structure at level A: each case breaks one rule of the engine's own level A output.

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include "fixer/conformance/level_a.h"
#include "fixer/pdf/document.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using Handle = QPDFObjectHandle;

// A qpdf handle refers to the object inside the document, so replaceKey on the result edits `pdf`
// itself and nothing has to be written back. The root must still hold the tree, which is why the
// case that removes it works on the root directly.
Handle tree(QPDF& pdf) { return pdf.getRoot().getKey("/StructTreeRoot"); }
// The Document element the fixture's tree holds.
Handle documentElement(QPDF& pdf) { return tree(pdf).getKey("/K").getArrayItem(0); }

// `broken` is compared as a whole vector, so it must hold every rule identifier brokenRules
// returns, in the same order. An empty list means the change has to be harmless.
struct Case {
    const char* name;
    std::function<void(QPDF&)> change;
    std::vector<std::string> broken;
};

TEST(StructureRules, EachCaseBreaksExactlyItsRule) {
    // Built once and only read: each case alters this same string, so no change carries over into
    // the next case.
    const std::string conforming = testing::conformingPdfA("a");
    const std::vector<Case> cases = {
        {"a type mapped to a standard one", [](QPDF& pdf) {
             // Both steps are needed. /Body is no standard type, and the role map leads it to
             // /Sect; the same /S without a map is the "unmapped type" case below. Mapping
             // /Document to itself must count neither as a cycle nor as mapping a standard type
             // away.
             documentElement(pdf).replaceKey("/S", Handle::newName("/Body"));
             tree(pdf).replaceKey("/RoleMap", Handle::parse("<< /Body /Sect /Document /Document >>"));
         }, {}},
        {"not marked", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/MarkInfo", Handle::parse("<< /Marked false >>"));
         }, {"6.7.2.2-1"}},
        {"no structure tree", [](QPDF& pdf) { pdf.getRoot().removeKey("/StructTreeRoot"); },
         {"6.7.3.3-1"}},
        {"an unmapped type", [](QPDF& pdf) {
             documentElement(pdf).replaceKey("/S", Handle::newName("/Body"));
         }, {"6.7.3.4-1"}},
        {"a cycle", [](QPDF& pdf) {
             // /Chapter leads to /Box and back, so neither ever reaches a standard type. The
             // Document element keeps its /S, so the fault lies in the map alone.
             tree(pdf).replaceKey("/RoleMap", Handle::parse("<< /Chapter /Box /Box /Chapter >>"));
         }, {"6.7.3.4-2"}},
        {"a standard type mapped away", [](QPDF& pdf) {
             // /P to /Para to /P is a loop as well, yet only the remapping rule is expected: a
             // loop through a standard type is not reported as a cycle.
             tree(pdf).replaceKey("/RoleMap", Handle::parse("<< /P /Para /Para /P >>"));
         }, {"6.7.3.4-3"}},
        {"a bad language tag", [](QPDF& pdf) {
             // Language tags are made of letters, digits and hyphens, so the "!" is what spoils
             // this one.
             documentElement(pdf).replaceKey("/Lang", Handle::newUnicodeString("italiano!"));
         }, {"6.7.4-1"}},
        {"an empty tag means unknown", [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/Lang", Handle::newUnicodeString(""));
         }, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(conforming, c.change), Level::A), c.broken)
            << c.name;
}

// The level A repair of the role map leaves none of the role-map rules broken.
TEST(StructureRules, TheRoleMapRepairMendsWhatTheCheckFinds) {
    const std::string conforming = testing::conformingPdfA("a");
    const std::vector<std::function<void(QPDF&)>> breaks = {
        [](QPDF& pdf) { documentElement(pdf).replaceKey("/S", Handle::newName("/Body")); },
        [](QPDF& pdf) {
            // Unlike the cycle case above, an element of the tree uses the looping type here, so
            // the repair has to settle the type in use as well as the map.
            documentElement(pdf).replaceKey("/S", Handle::newName("/Chapter"));
            tree(pdf).replaceKey("/RoleMap", Handle::parse("<< /Chapter /Box /Box /Chapter >>"));
        },
        [](QPDF& pdf) { tree(pdf).replaceKey("/RoleMap", Handle::parse("<< /P /Para /Para /P >>")); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        const std::string broken = testing::alteredPdf(conforming, breaks[i]);
        // Without this check a change that broke nothing would let the last comparison pass with
        // the repair untested. ASSERT ends the whole test, not only this round.
        ASSERT_FALSE(testing::brokenRules(broken, Level::A).empty()) << i;
        const std::string repaired = testing::alteredPdf(broken, [](QPDF& pdf) {
            // A new counter for each round, so the count checked below belongs to this repair
            // alone.
            conformance::Repairs repairs;
            conformance::mapStructureTypes(pdf.getRoot(), repairs);
            EXPECT_GT(repairs.mappedStructureTypes, 0);
        });
        EXPECT_EQ(testing::brokenRules(repaired, Level::A), std::vector<std::string>{}) << i;
    }
}

TEST(StructureRules, BelongToLevelAOnly) {
    // The level U fixture without structure tree and mark information lacks what the cases above
    // demand at level A, and level U must report nothing for it.
    const std::string untagged = testing::alteredPdf(testing::conformingPdfA("u"), [](QPDF& pdf) {
        pdf.getRoot().removeKey("/StructTreeRoot");
        pdf.getRoot().removeKey("/MarkInfo");
    });
    EXPECT_EQ(testing::brokenRules(untagged, Level::U), std::vector<std::string>{});
}

} // namespace
} // namespace nuvra::fixer::rules
