// Which codes the text shows in each font, read from content as readers read it.

#include <set>

#include <gtest/gtest.h>

#include "fixer/fonts/font_usage.h"
#include "fixer/pdf/document.h"
#include "fixer/rules/check_context.h"
#include "fixer/rules/families.h"
#include "fixer/rules/findings.h"
#include "support/pdf_fixtures.h"

namespace nuvra::fixer {
namespace {

struct Shown {
    std::set<std::uint32_t> codes, drawn; // of /F1
    std::set<std::uint32_t> other;        // codes of the font named "F 1" (/F#201)
};

// How the usage is read: on its own, or from the tokens the content check hands over while it
// scans the page.
enum class Reading { OnItsOwn, HandedOver };

Shown usageOf(const std::string& content, Reading reading) {
    auto pdf = testing::newEmptyPdf();
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/F1", testing::addType1Font(*pdf, "Helvetica"));
    fonts.replaceKey("/F 1", testing::addType1Font(*pdf, "Courier"));
    Object resources = Object::newDictionary();
    resources.replaceKey("/Font", fonts);
    testing::addPage(*pdf, content, resources);
    auto doc = PdfDocument::parseMemory("usage", testing::writePdf(*pdf));
    EXPECT_TRUE(doc);
    FontUsage usage;
    if (reading == Reading::OnItsOwn) {
        usage = collectFontUsage(*doc);
    } else {
        rules::CheckContext context(*doc, {}, rules::Level::B);
        rules::Findings findings(rules::Level::B);
        rules::contentFamily().run(context, findings);
        usage = context.fontUsage();
    }
    Object page = *doc->page(1);
    Object f1 = page.getKey("/Resources").getKey("/Font").getKey("/F1");
    Object f2 = page.getKey("/Resources").getKey("/Font").getKey("/F 1");
    return {usage.codes[f1.getObjGen()], usage.drawn[f1.getObjGen()], usage.codes[f2.getObjGen()]};
}

using Codes = std::set<std::uint32_t>;

TEST(FontUsage, ReadsStringsNamesRenderModesAndSkipsInlineImageData) {
    struct Case {
        const char* name;
        std::string content;
        Codes codes, drawn, other;
    } cases[] = {
        {"escapes", "BT /F1 9 Tf (A\\102\\\\\\)\\n) Tj ET", {'A', 'B', '\\', ')', '\n'}, {'A', 'B', '\\', ')', '\n'}, {}},
        {"hex, odd digits", "BT /F1 9 Tf <41 42 4> Tj ET", {0x41, 0x42, 0x40}, {0x41, 0x42, 0x40}, {}},
        {"arrays and quotes", "BT /F1 9 Tf [(A) -120 <42>] TJ (C) ' 1 2 (D) \" ET", {'A', 'B', 'C', 'D'}, {'A', 'B', 'C', 'D'}, {}},
        {"an escaped name", "BT /F#201 9 Tf (Z) Tj ET", {}, {}, {'Z'}},
        {"invisible text", "BT /F1 9 Tf 3 Tr (I) Tj 0 Tr (V) Tj ET", {'I', 'V'}, {'V'}, {}},
        {"the font comes back with Q", "BT /F#201 9 Tf q /F1 9 Tf (A) Tj Q (W) Tj ET", {'A'}, {'A'}, {'W'}},
        {"inline image data is no text", "BI /W 2 /H 1 /BPC 8 /CS /G ID (x) Tj \xff\x01 EI BT /F1 9 Tf (Q) Tj ET",
         {'Q'}, {'Q'}, {}},
        // The content check reads this BI as an operand: the page is read again on its own.
        {"an inline image the two readings see differently", "[ BI ] ID (x) Tj EI BT /F1 9 Tf (Q) Tj ET",
         {'Q'}, {'Q'}, {}},
    };
    for (const Case& c : cases) {
        for (Reading reading : {Reading::OnItsOwn, Reading::HandedOver}) {
            const char* how = reading == Reading::OnItsOwn ? " (on its own)" : " (handed over)";
            Shown shown = usageOf(c.content, reading);
            EXPECT_EQ(shown.codes, c.codes) << c.name << how;
            EXPECT_EQ(shown.drawn, c.drawn) << c.name << how;
            EXPECT_EQ(shown.other, c.other) << c.name << how;
        }
    }
}

} // namespace
} // namespace nuvra::fixer
