// The font checks: each change to the engine's own output breaks the one rule it names.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cid_cff.h"
#include "support/font_fixture.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using testing::descendantFont;
using testing::pageFont;
using testing::setPageContent;
using Handle = QPDFObjectHandle;

// The returned handle shares the dictionary, so edits through it reach the document. For a
// composite font pass the descendant, which is where the descriptor sits.
Handle descriptorOf(Handle font) { return font.getKey("/FontDescriptor"); }

// An embedded CMap over two-byte codes, CIDs equal to the codes.
Handle embeddedCMap(QPDF& pdf, const std::string& dictionary, const std::string& program) {
    // The caller's `program` text comes before the fixed ranges, which leaves room for a WMode
    // definition, a usecmap or further mappings. The fixed range starts at CID 0, so code <0041>
    // maps to CID 65.
    Handle cmap = Handle::newStream(
        &pdf, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + program +
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                  "1 begincidrange <0000> <FFFF> 0 endcidrange\n"
                  "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    // `dictionary` and `program` are independent, which lets a row make the two disagree, for
    // instance on WMode.
    Handle dict = Handle::parse("<< /Type /CMap /CMapName /Own " + dictionary + " >>");
    // Keys are copied one by one so that entries already in the stream's dictionary remain.
    for (const auto& key : dict.getKeys()) cmap.getDict().replaceKey(key, dict.getKey(key));
    return pdf.makeIndirectObject(cmap);
}

// The program of the font /F1 with every cmap encoding record made (`platform`, `encoding`).
void relabelCmaps(QPDF& pdf, Handle font, int platform, int encoding) {
    // The change is made in the bytes of the embedded TrueType program: find the cmap table
    // through the table directory, then overwrite the labels of its encoding records. The
    // subtables themselves keep their contents and positions.
    Handle file = descriptorOf(font).getKey("/FontFile2");
    std::string program = testing::streamData(file);
    // The table count is a big-endian 16-bit number at byte 4. The casts to unsigned char keep
    // bytes of 0x80 and above from turning negative where char is signed.
    const std::size_t tables = static_cast<unsigned char>(program[4]) << 8 |
                               static_cast<unsigned char>(program[5]);
    for (std::size_t i = 0; i < tables; ++i) {
        // The directory starts after a 12-byte header and has 16 bytes per table, so table 2 is
        // described at byte 44.
        const std::size_t record = 12 + 16 * i;
        if (program.compare(record, 4, "cmap") != 0) continue;
        // Bytes 8 to 11 of the record give the table's offset, counted from the start of the
        // program.
        const std::size_t at = (static_cast<std::size_t>(static_cast<unsigned char>(program[record + 8])) << 24) |
                               (static_cast<unsigned char>(program[record + 9]) << 16) |
                               (static_cast<unsigned char>(program[record + 10]) << 8) |
                               static_cast<unsigned char>(program[record + 11]);
        // The cmap table opens with a 2-byte version, followed by the number of encoding records.
        const std::size_t count = static_cast<unsigned char>(program[at + 2]) << 8 |
                                  static_cast<unsigned char>(program[at + 3]);
        // Records take 8 bytes each after the 4-byte cmap header, starting with a 16-bit platform
        // and a 16-bit encoding. Only the low bytes are written, so this relies on high bytes of
        // zero and on arguments below 256. For k = 1 the bytes written are at + 13 and at + 15.
        for (std::size_t k = 0; k < count; ++k) {
            program[at + 4 + 8 * k + 1] = static_cast<char>(platform);
            program[at + 4 + 8 * k + 3] = static_cast<char>(encoding);
        }
    }
    // Null filter and parameters mark the new data as uncompressed, matching the decoded bytes
    // that were edited.
    file.replaceStreamData(program, Handle::newNull(), Handle::newNull());
    (void)pdf;
}

// Each row starts from a fresh copy of the simple or the composite file and the resulting rule
// list is compared whole, so a change with a side effect on a second rule must list both.
TEST(FontRules, EachChangeBreaksTheRuleItNames) {
    const struct {
        const char* name;
        bool composite; // made on compositePdfA(), else on conformingPdfA()
        std::function<void(QPDF&)> change;
        // Empty for a change that has to be tolerated; such rows mark the border of the rule
        // tested next to them.
        std::vector<std::string> broken;
    } cases[] = {
        // Font dictionaries.
        {"font typed otherwise", false,
         [](QPDF& pdf) { pageFont(pdf).replaceKey("/Type", Handle::newName("/Fonts")); },
         {"6.2.11.2-1"}},
        {"unknown font subtype", false,
         [](QPDF& pdf) { pageFont(pdf).replaceKey("/Subtype", Handle::newName("/OpenType")); },
         {"6.2.11.2-2"}},
        {"BaseFont as a string", false,
         [](QPDF& pdf) { pageFont(pdf).replaceKey("/BaseFont", Handle::newString("Arimo")); },
         {"6.2.11.2-3"}},
        {"no FirstChar", false, [](QPDF& pdf) { pageFont(pdf).removeKey("/FirstChar"); },
         {"6.2.11.2-4"}},
        {"no LastChar", false, [](QPDF& pdf) { pageFont(pdf).removeKey("/LastChar"); },
         {"6.2.11.2-5"}},
        {"one width too many", false,
         [](QPDF& pdf) {
             // Widths must hold LastChar - FirstChar + 1 numbers. The handle shares the font's
             // array, so appending one makes the count wrong without touching the existing widths.
             pageFont(pdf).getKey("/Widths").appendItem(Handle::newInteger(500));
         },
         {"6.2.11.2-6"}},
        {"standard font without program or widths, drawn invisibly", false,
         [](QPDF& pdf) {
             // Text rendering mode 3 paints nothing, which excuses the missing program, and the
             // standard font name excuses the missing Widths. The next row keeps the program, and
             // there the missing Widths do count.
             Handle font = pageFont(pdf);
             font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
             font.removeKey("/Widths");
             descriptorOf(font).removeKey("/FontFile2");
             setPageContent(pdf, "BT /F1 24 Tf 3 Tr 72 700 Td (Hello) Tj ET\n");
         },
         {}},
        {"embedded standard font without widths", false,
         [](QPDF& pdf) {
             Handle font = pageFont(pdf);
             font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
             font.removeKey("/Widths");
         },
         {"6.2.11.2-6"}},
        {"FontFile3 of another kind", false,
         [](QPDF& pdf) {
             // The stream is added beside the existing FontFile2, so the font still has a usable
             // program and only the subtype is at fault.
             Handle file = Handle::newStream(&pdf, "x");
             file.getDict().replaceKey("/Subtype", Handle::newName("/Type2"));
             descriptorOf(pageFont(pdf)).replaceKey("/FontFile3", file);
         },
         {"6.2.11.2-7"}},
        // Embedding, glyphs and widths of a simple TrueType font.
        {"program not embedded", false,
         [](QPDF& pdf) { descriptorOf(pageFont(pdf)).removeKey("/FontFile2"); },
         {"6.2.11.4.1-1"}},
        {"program not embedded, text drawn invisibly", false,
         [](QPDF& pdf) {
             // Same removal as in the row above, with the text switched to rendering mode 3; the
             // embedding rule applies only to text that is painted.
             descriptorOf(pageFont(pdf)).removeKey("/FontFile2");
             setPageContent(pdf, "BT /F1 24 Tf 3 Tr 72 700 Td (Hello) Tj ET\n");
         },
         {}},
        {"code without glyph", false,
         [](QPDF& pdf) { setPageContent(pdf, "BT /F1 24 Tf 72 700 Td (Hello\\001) Tj ET\n"); },
         {"6.2.11.4.1-2"}},
        {"width of a shown code off by two", false,
         [](QPDF& pdf) {
             // Widths is indexed from FirstChar: with a FirstChar of 32, 'H' (72) would be entry
             // 40. Two units are enough to exceed what the check tolerates.
             Handle font = pageFont(pdf);
             Handle widths = font.getKey("/Widths");
             const int at = 'H' - font.getKey("/FirstChar").getIntValueAsInt();
             widths.setArrayItem(at, Handle::newInteger(widths.getArrayItem(at).getIntValue() + 2));
         },
         {"6.2.11.5-1"}},
        {"width of a code not shown may differ", false,
         [](QPDF& pdf) {
             // The same two-unit change on a code the page does not show, so the width comparison
             // has to be limited to codes in use.
             Handle font = pageFont(pdf);
             Handle widths = font.getKey("/Widths");
             const int at = 'Z' - font.getKey("/FirstChar").getIntValueAsInt();
             widths.setArrayItem(at, Handle::newInteger(widths.getArrayItem(at).getIntValue() + 2));
         },
         {}},
        // TrueType encodings and cmaps.
        {"non-symbolic font with only a (3,0) cmap", false,
         [](QPDF& pdf) { relabelCmaps(pdf, pageFont(pdf), 3, 0); },
         {"6.2.11.6-1"}},
        {"non-symbolic font with StandardEncoding", false,
         [](QPDF& pdf) {
             pageFont(pdf).replaceKey("/Encoding", Handle::newName("/StandardEncoding"));
         },
         {"6.2.11.6-2"}},
        {"symbolic font with an encoding", false,
         [](QPDF& pdf) {
             relabelCmaps(pdf, pageFont(pdf), 3, 0);
             descriptorOf(pageFont(pdf)).replaceKey("/Flags", Handle::newInteger(4));
         },
         {"6.2.11.6-3"}},
        // A symbolic font selects glyphs by code through (3,0) or (1,0) alone: without either, its
        // text has no glyphs either.
        {"symbolic font without (3,0) cmap", false,
         [](QPDF& pdf) {
             pageFont(pdf).removeKey("/Encoding");
             descriptorOf(pageFont(pdf)).replaceKey("/Flags", Handle::newInteger(4));
         },
         {"6.2.11.4.1-2", "6.2.11.6-4"}},
        // Composite fonts and their CMaps.
        {"CIDFont collection not the embedded CMap's", true,
         [](QPDF& pdf) {
             // The CIDFont's own collection is Adobe-Identity, so the ordering Japan1 conflicts
             // with it.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Japan1) /Supplement 2 >>", ""));
         },
         {"6.2.11.3.1-1"}},
        {"CIDFont supplement past the embedded CMap's", true,
         [](QPDF& pdf) {
             // Registry and ordering agree here. Only the supplement differs, 1 in the CIDFont
             // against 0 in the CMap, which does not cover the later supplement.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >>", ""));
             descendantFont(pdf).getKey("/CIDSystemInfo").replaceKey("/Supplement",
                                                                     Handle::newInteger(1));
         },
         {"6.2.11.3.1-1"}},
        {"embedded CMap of the same collection", true,
         [](QPDF& pdf) {
             // The conforming twin of the CMap rows: collection and supplement match, and WMode is
             // 1 in both the dictionary and the program.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >> /WMode 1",
                                           "/WMode 1 def\n"));
         },
         {}},
        {"no CIDToGIDMap", true, [](QPDF& pdf) { descendantFont(pdf).removeKey("/CIDToGIDMap"); },
         {"6.2.11.3.2-1"}},
        {"CMap neither predefined nor embedded", true,
         [](QPDF& pdf) { pageFont(pdf).replaceKey("/Encoding", Handle::newName("/Own-H")); },
         {"6.2.11.3.3-1"}},
        {"WMode of the CMap dictionary not the program's", true,
         [](QPDF& pdf) {
             // The program has no WMode line and so stays at the default 0, against the
             // dictionary's 1.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >> /WMode 1", ""));
         },
         {"6.2.11.3.3-2"}},
        {"CMap using a CMap that is not predefined", true,
         [](QPDF& pdf) {
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >>",
                                           "/Other usecmap\n"));
         },
         {"6.2.11.3.3-3"}},
        {"CMap mapping codes past CID 65535", true,
         [](QPDF& pdf) {
             // The range covers 256 codes, so its last CID is 65400 + 255 = 65655. The start is
             // within the limit of 65535; code <0088> is the first to pass it. A check of the
             // start alone would miss this.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >>",
                                           "1 begincidrange <0000> <00FF> 65400 endcidrange\n"));
         },
         {"6.1.13-10"}},
        {"CMap mapping one code to CID 70000", true,
         [](QPDF& pdf) {
             // Single mappings are written with a different operator than ranges, so they need a
             // row of their own.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >>",
                                           "1 begincidchar <0041> 70000 endcidchar\n"));
         },
         {"6.1.13-10"}},
        {"CMap whose last range ends at CID 65535", true,
         [](QPDF& pdf) {
             // 65280 + 255 is exactly 65535, the largest CID allowed, which catches a check that
             // is off by one. The notdef mapping must not be reported either.
             pageFont(pdf).replaceKey(
                 "/Encoding", embeddedCMap(pdf, "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                                "(Identity) /Supplement 0 >>",
                                           "1 begincidrange <FF00> <FFFF> 65280 endcidrange\n"
                                           "1 beginnotdefchar <0001> 1 endnotdefchar\n"));
         },
         {}},
        {"CIDFont program not embedded", true,
         [](QPDF& pdf) { descriptorOf(descendantFont(pdf)).removeKey("/FontFile2"); },
         {"6.2.11.4.1-1"}},
        {"CID past the program's glyphs", true,
         [](QPDF& pdf) { setPageContent(pdf, "BT /F1 24 Tf 72 700 Td <FFF0> Tj ET\n"); },
         {"6.2.11.4.1-2"}},
        {"subset CIDSet without the CIDs shown", true,
         [](QPDF& pdf) {
             // The six-letter tag marks the font as a subset. CIDSet holds one bit per CID, so
             // eight zero bytes cover CIDs 0 to 63 and claim none of them, although the page shows
             // text.
             Handle cidFont = descendantFont(pdf);
             cidFont.replaceKey("/BaseFont", Handle::newName("/ABCDEF+Arimo"));
             descriptorOf(cidFont).replaceKey("/CIDSet",
                                              Handle::newStream(&pdf, std::string(8, '\0')));
         },
         {"6.2.11.4.2-2"}},
        {"CID width off by two", true,
         [](QPDF& pdf) {
             // W alternates a starting CID with an array of widths, so item 1 holds the widths
             // from the first CID on. This relies on the fixture using that form and showing the
             // first CID listed.
             Handle w = descendantFont(pdf).getKey("/W");
             Handle first = w.getArrayItem(1);
             first.setArrayItem(0, Handle::newInteger(first.getArrayItem(0).getIntValue() + 2));
         },
         {"6.2.11.5-1"}},
    };
    const std::string simple = testing::conformingPdfA("b");
    const std::string composite = testing::compositePdfA("b");
    // Stops the test at once if the composite file is not conforming to begin with, since its rows
    // would then fail for reasons unrelated to their changes.
    ASSERT_EQ(testing::brokenRules(composite, Level::B), std::vector<std::string>{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string changed = testing::alteredPdf(c.composite ? composite : simple, c.change);
        EXPECT_EQ(testing::brokenRules(changed, Level::B), c.broken);
    }
}

// A change made to a conforming file and the rules it must break (none for the twin).
struct ChangeCase {
    const char* name;
    std::function<void(QPDF&)> change;
    std::vector<std::string> broken;
};

// Simple fonts whose program names its glyphs: a Type 1 program and a bare CFF one, each with a
// conforming twin.
TEST(FontRules, Type1AndCffProgramsBreakTheRulesTheirChangesName) {
    // The rows run on both program kinds, so a change may not depend on which FontFile key the
    // descriptor uses.
    const ChangeCase cases[] = {
        {"as made", [](QPDF&) {}, {}},
        {"width of a shown code off by two",
         [](QPDF& pdf) {
             Handle widths = pageFont(pdf).getKey("/Widths");
             // Widths in this fixture starts at the space, code 32, so 'H' (72) is entry 40.
             const int at = 'H' - 32;
             widths.setArrayItem(at, Handle::newInteger(widths.getArrayItem(at).getIntValue() + 2));
         },
         {"6.2.11.5-1"}},
        {"width of a code not shown may differ",
         [](QPDF& pdf) { pageFont(pdf).getKey("/Widths").setArrayItem('Z' - 32, Handle::newInteger(0)); },
         {}},
        {"code without glyph",
         [](QPDF& pdf) { setPageContent(pdf, "BT /F1 24 Tf 72 700 Td (Hello\\001) Tj ET\n"); },
         {"6.2.11.4.1-2"}},
        {"Differences naming a glyph the program lacks",
         [](QPDF& pdf) {
             // Code 72 is 'H', which the text shows, and it now asks for a glyph name the program
             // lacks. The other codes keep their WinAnsiEncoding names.
             pageFont(pdf).replaceKey(
                 "/Encoding", Handle::parse("<< /BaseEncoding /WinAnsiEncoding /Differences [72 /H.none] >>"));
         },
         {"6.2.11.4.1-2"}},
        {"subset whose CharSet lists only the glyphs shown",
         [](QPDF& pdf) {
             // The tag makes the font a subset by name while the program still has glyphs besides
             // these four. The list must match the program and not the text.
             pageFont(pdf).replaceKey("/BaseFont", Handle::newName("/ABCDEF+NimbusSans-Regular"));
             descriptorOf(pageFont(pdf)).replaceKey("/CharSet", Handle::newString("/H/e/l/o"));
         },
         {"6.2.11.4.2-1"}},
        {"subset whose CharSet lists every glyph",
         [](QPDF& pdf) {
             // The same tag with a complete list passes, which shows that the subset name alone
             // breaks nothing.
             pageFont(pdf).replaceKey("/BaseFont", Handle::newName("/ABCDEF+NimbusSans-Regular"));
             descriptorOf(pageFont(pdf)).replaceKey("/CharSet",
                                                    Handle::newString(testing::nimbusCharSet()));
         },
         {}},
    };
    for (auto kind : {testing::NamedProgram::Type1, testing::NamedProgram::Cff}) {
        const std::string made = testing::type1PdfA(kind);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == testing::NamedProgram::Type1 ? " (Type 1)" : " (CFF)"));
            EXPECT_EQ(testing::brokenRules(testing::alteredPdf(made, c.change), Level::B), c.broken);
        }
    }
}

// A composite font over a CIDFontType0 with a CID-keyed CFF program (CIDs 1 to 3, widths 500,
// 600 and 700), its text shown as those CIDs through Identity-H.
std::string cidCffPdfA() {
    // Starts from the simple conforming file and exchanges its font and page text, leaving the
    // rest of the document as it was.
    return testing::alteredPdf(testing::conformingPdfA("b"), [](QPDF& pdf) {
        Handle file = Handle::newStream(&pdf, testing::cidKeyedCff({{1, 500}, {2, 600}, {3, 700}}));
        file.getDict().replaceKey("/Subtype", Handle::newName("/CIDFontType0C"));
        // A copy, so the simple font's descriptor is not altered, while its remaining entries,
        // such as the flags, carry over.
        Handle descriptor = descriptorOf(pageFont(pdf)).shallowCopy();
        descriptor.removeKey("/FontFile2");
        descriptor.replaceKey("/FontName", Handle::newName("/CidTest"));
        descriptor.replaceKey("/FontFile3", pdf.makeIndirectObject(file));
        // W repeats the widths built into the program: CID 1 is 500, CID 2 is 600 and CID 3 is
        // 700. There is no DW, so other CIDs get the default of 1000.
        Handle cidFont = Handle::parse(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CidTest /CIDSystemInfo << /Registry "
            "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [1 [500 600 700]] >>");
        cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
        Handle font = Handle::parse(
            "<< /Type /Font /Subtype /Type0 /BaseFont /CidTest /Encoding /Identity-H >>");
        // The array is built separately because the font text is parsed without a document and
        // could not contain a reference to the CIDFont.
        Handle descendants = Handle::newArray();
        descendants.appendItem(pdf.makeIndirectObject(cidFont));
        font.replaceKey("/DescendantFonts", descendants);
        Handle page = pdf.getAllPages().at(0);
        // Taking over the name F1 lets pageFont and descendantFont serve this file as well.
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(font));
        // Identity-H reads two bytes per code and uses the code as the CID, so the string shows
        // CIDs 1, 2 and 3.
        setPageContent(pdf, "BT /F1 24 Tf 72 700 Td <000100020003> Tj ET\n");
    });
}

TEST(FontRules, CidKeyedCffProgramsBreakTheRulesTheirChangesName) {
    // In the row with the shortened W, CID 3 falls back to a width of 1000 against the program's
    // 700. In the last row CID 9 has no width entry either, yet only the missing glyph is
    // reported.
    const ChangeCase cases[] = {
        {"as made", [](QPDF&) {}, {}},
        {"width of a shown CID off by two",
         [](QPDF& pdf) {
             // The middle width becomes 602 where the program says 600; its neighbours still
             // match.
             descendantFont(pdf).replaceKey("/W", Handle::parse("[1 [500 602 700]]"));
         },
         {"6.2.11.5-1"}},
        {"a shown CID left to a default width the program does not give",
         [](QPDF& pdf) { descendantFont(pdf).replaceKey("/W", Handle::parse("[1 [500 600]]")); },
         {"6.2.11.5-1"}},
        {"a CID the program has no glyph for",
         [](QPDF& pdf) { setPageContent(pdf, "BT /F1 24 Tf 72 700 Td <00010009> Tj ET\n"); },
         {"6.2.11.4.1-2"}},
    };
    // Built once and altered per row; the "as made" row confirms that the font exchange itself
    // breaks no rule.
    const std::string made = cidCffPdfA();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::brokenRules(testing::alteredPdf(made, c.change), Level::B), c.broken);
    }
}

} // namespace
} // namespace nuvra::fixer::rules
