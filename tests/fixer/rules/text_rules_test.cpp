// The text checks: each change to the engine's own output breaks the one rule it names, at the
// levels the rule belongs to.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/font_fixture.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using testing::pageFont;
using testing::setPageContent;
using Handle = QPDFObjectHandle;

// The composite fixture's ToUnicode with the first character of its first mapping replaced.
void remapFirstCode(QPDF& pdf, const std::string& character) {
    // The handle points at the stream in the document, so replacing its data below changes the
    // font directly.
    Handle stream = pageFont(pdf).getKey("/ToUnicode");
    std::string cmap = testing::streamData(stream);
    const std::size_t begin = cmap.find("beginbfchar");
    // A mapping reads like "<0001> <0041>". The search finds the "> <" between code and target,
    // and adding 3 lands on the target's first hexadecimal digit. Starting at beginbfchar skips
    // the code space range, which has the same punctuation.
    const std::size_t target = cmap.find("> <", begin) + 3;
    // Exactly four digits are overwritten, so `character` must be four hexadecimal digits, one
    // UTF-16 unit.
    cmap.replace(target, 4, character);
    // The null handles remove /Filter and /DecodeParms. The new data is plain text, and a filter
    // left over from the old data would make it unreadable.
    stream.replaceStreamData(cmap, Handle::newNull(), Handle::newNull());
}

TEST(TextRules, EachChangeBreaksTheRuleItNamesAtItsLevels) {
    const struct {
        const char* name;
        std::function<void(QPDF&)> change;
        // Exact lists for the same file checked at two levels. What breaks at B appears again
        // under U, while the Unicode mapping rules (6.2.11.7.2) appear under U alone.
        std::vector<std::string> atB, atU;
    } cases[] = {
        {"code 0000 shown", [](QPDF& pdf) { setPageContent(pdf, "BT /F1 9 Tf <0000> Tj ET\n"); },
         {"6.2.11.8-1"}, {"6.2.11.7.2-1", "6.2.11.8-1"}},
        {"code 0000 shown invisibly",
         [](QPDF& pdf) { setPageContent(pdf, "BT /F1 9 Tf 3 Tr <0000> Tj ET\n"); },
         {"6.2.11.8-1"}, {"6.2.11.7.2-1", "6.2.11.8-1"}},
        {"no ToUnicode", [](QPDF& pdf) { pageFont(pdf).removeKey("/ToUnicode"); }, {},
         {"6.2.11.7.2-1"}},
        {"no ToUnicode, CIDs of a collection readers know",
         [](QPDF& pdf) {
             // The same removal as in the case before, which breaks a rule at U. Naming
             // Adobe-Japan1 is what makes it acceptable, since the CIDs of that collection have
             // known Unicode values.
             pageFont(pdf).removeKey("/ToUnicode");
             testing::descendantFont(pdf).replaceKey(
                 "/CIDSystemInfo",
                 Handle::parse("<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>"));
         },
         {}, {}},
        {"a code mapped to U+FEFF", [](QPDF& pdf) { remapFirstCode(pdf, "FEFF"); }, {},
         {"6.2.11.7.2-2"}},
        {"a code mapped to U+0000", [](QPDF& pdf) { remapFirstCode(pdf, "0000"); }, {},
         {"6.2.11.7.2-2"}},
    };
    const std::string composite = testing::compositePdfA("u");
    // The unchanged fixture must pass first, or a rule broken from the start would be blamed on
    // every case.
    ASSERT_EQ(testing::brokenRules(composite, Level::U), std::vector<std::string>{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string changed = testing::alteredPdf(composite, c.change);
        EXPECT_EQ(testing::brokenRules(changed, Level::B), c.atB);
        EXPECT_EQ(testing::brokenRules(changed, Level::U), c.atU);
    }
}

TEST(TextRules, SimpleFontCodesMapThroughTheirGlyphNames) {
    // The first case changes nothing and shows that the simple fixture is accepted as it stands,
    // so the rules listed for the second come from its change.
    const struct {
        const char* name;
        std::function<void(QPDF&)> change;
        std::vector<std::string> atU;
    } cases[] = {
        {"glyph list names of WinAnsiEncoding", [](QPDF&) {}, {}},
        {"symbolic TrueType font without ToUnicode",
         [](QPDF& pdf) {
             Handle font = pageFont(pdf);
             font.removeKey("/Encoding");
             font.removeKey("/ToUnicode");
             // The value 4 sets the Symbolic flag and, because the whole number is replaced,
             // clears Nonsymbolic (32). With /Encoding and /ToUnicode gone too, no glyph names are
             // left to lead from codes to characters.
             font.getKey("/FontDescriptor").replaceKey("/Flags", Handle::newInteger(4));
         },
         {"6.2.11.4.1-2", "6.2.11.6-4", "6.2.11.7.2-1"}},
    };
    const std::string simple = testing::conformingPdfA("u");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(simple, c.change), Level::U), c.atU);
    }
}

} // namespace
} // namespace nuvra::fixer::rules
