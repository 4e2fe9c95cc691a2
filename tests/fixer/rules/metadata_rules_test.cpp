// The metadata family: each row changes one thing in the engine's XMP packet (or its stream) and
// expects exactly the rule that change breaks.

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QUtil.hh>

#include "fixer/pdf/document.h"
#include "fixer/rules/check.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using testing::alteredPdf;
using testing::brokenRules;
using testing::conformingPdfA;

std::string documentPacket(const std::string& bytes) {
    auto doc = PdfDocument::parseMemory("fixture", bytes);
    // The stream is decoded, so callers search and edit plain XML. If decoding fails the result is
    // empty, and the first replaced() on it then reports that its text is missing.
    auto packet = doc->decodeStream(doc->catalog()->getKey("/Metadata"));
    return packet ? *packet : std::string();
}

// Replaces the first occurrence only, so `from` has to be long enough to pick the right place
// where a tag occurs more than once.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) {
        // Without this failure a change that no longer matches the engine's packet would leave it
        // untouched, and a row that expects no broken rule would pass without testing anything. It
        // is not fatal because the function has to return a string.
        ADD_FAILURE() << "no '" << from << "' in the packet";
        return text;
    }
    return text.replace(at, from.size(), to);
}

// `bytes` with the catalog's packet replaced by `packet`.
std::string withPacket(const std::string& bytes, const std::string& packet) {
    return alteredPdf(bytes, [&](QPDF& pdf) {
        // The nulls mean no filter: the packet is stored as plain bytes, so the ones a row writes,
        // such as a lone E9, are the ones checked.
        pdf.getRoot().getKey("/Metadata").replaceStreamData(packet, Object::newNull(), Object::newNull());
    });
}

// An extension schema declaring the namespace of the property `ex:shelf`.
const std::string kExtension =
    R"(<rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/")"
    R"( xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#")"
    R"( xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#")"
    R"( xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#" xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#">)"
    R"(<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">)"
    R"(<pdfaSchema:schema>Shelving</pdfaSchema:schema>)"
    R"(<pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>)"
    R"(<pdfaSchema:prefix>ex</pdfaSchema:prefix>)"
    R"(<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">)"
    R"(<pdfaProperty:name>shelf</pdfaProperty:name>)"
    R"(<pdfaProperty:valueType>Text</pdfaProperty:valueType>)"
    R"(<pdfaProperty:category>external</pdfaProperty:category>)"
    R"(<pdfaProperty:description>Where the paper copy is</pdfaProperty:description>)"
    R"(</rdf:li></rdf:Seq></pdfaSchema:property>)"
    R"(<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType="Resource">)"
    R"(<pdfaType:type>Place</pdfaType:type>)"
    R"(<pdfaType:namespaceURI>http://example.com/ns/place/</pdfaType:namespaceURI>)"
    R"(<pdfaType:prefix>place</pdfaType:prefix>)"
    R"(<pdfaType:description>A place in the stacks</pdfaType:description>)"
    R"(<pdfaType:field><rdf:Seq><rdf:li rdf:parseType="Resource">)"
    R"(<pdfaField:name>row</pdfaField:name>)"
    R"(<pdfaField:valueType>Integer</pdfaField:valueType>)"
    R"(<pdfaField:description>Row number</pdfaField:description>)"
    R"(</rdf:li></rdf:Seq></pdfaType:field>)"
    R"(</rdf:li></rdf:Seq></pdfaSchema:valueType>)"
    R"(</rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>)";
// A use of the property that kExtension declares. On its own it breaks the rule on undeclared
// schemas; together the two pass.
const std::string kShelf =
    R"(<rdf:Description rdf:about="" xmlns:ex="http://example.com/ns/ex/"><ex:shelf>B-12</ex:shelf></rdf:Description>)";
// The rows put a quote and ">" after it to find where the declaration of the pdfaid namespace
// ends.
const std::string kPdfaId = "http://www.aiim.org/pdfa/ns/id/";

// A row edits the packet's text, not the PDF; withPacket() puts the result into a copy of the good
// file.
struct Case {
    const char* name;
    std::function<std::string(const std::string& packet)> change; // the new packet
    std::vector<std::string> expected;
    // Level B unless a row gives a fourth value, as the one that checks a level B claim against
    // level U does.
    Level level = Level::B;
};

TEST(MetadataRules, EachBrokenRuleIsFoundAlone) {
    const std::string good = conformingPdfA();
    const std::string packet = documentPacket(good);
    // The rows edit the identification in its element form. Stopping here gives one clear failure
    // instead of one for each row that looks for that text.
    ASSERT_NE(packet.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    // New descriptions go in just before the closing tag, so they become the last children of
    // rdf:RDF.
    auto addRdf = [](const std::string& p, const std::string& descriptions) {
        return replaced(p, "</rdf:RDF>", descriptions + "</rdf:RDF>");
    };
    // Alters one place in the extension schema and adds the schema together with a use of its
    // property, so the declaration is both present and needed.
    auto extension = [&](const std::string& p, const std::string& from, const std::string& to) {
        return addRdf(p, replaced(kExtension, from, to) + kShelf);
    };
    const std::vector<Case> cases = {
        {"the engine's packet", [](auto p) { return p; }, {}},
        {"identification as attributes",
         [](auto p) {
             // The inner call turns the end of the namespace declaration into a part attribute,
             // and the outer one removes the element, so part 2 is stated once. This needs the
             // declaration to be the last attribute of its tag.
             return replaced(replaced(p, kPdfaId + "\">", kPdfaId + "\" pdfaid:part=\"2\">"),
                             "<pdfaid:part>2</pdfaid:part>", "");
         },
         {}},
        {"xpacket header with bytes",
         [](auto p) { return replaced(p, "czkc9d\"?>", "czkc9d\" bytes=\"4096\"?>"); }, {"6.6.2.1-2"}},
        {"xpacket header with encoding",
         [](auto p) { return replaced(p, "czkc9d\"?>", "czkc9d\" encoding=\"UTF-8\"?>"); },
         {"6.6.2.1-3"}},
        {"not well-formed", [](auto p) { return replaced(p, "</x:xmpmeta>", ""); }, {"6.6.2.1-4"}},
        {"Latin-1 byte", [](auto p) { return replaced(p, "<xmp:CreatorTool>", "<xmp:CreatorTool>\xE9"); },
         {"6.6.2.1-5"}},
        {"UTF-16",
         [](auto p) {
             // FE FF is the byte order mark of big-endian UTF-16. Each ASCII character then takes
             // a zero byte in front, so "<" becomes 00 3C.
             std::string wide = "\xFE\xFF";
             for (char c : p) wide += std::string(1, '\0') + c; // the packet is ASCII
             return wide;
         },
         {"6.6.2.1-5"}},
        {"undeclared schema", [&](auto p) { return addRdf(p, kShelf); }, {"6.6.2.3.1-1"}},
        {"declared schema", [&](auto p) { return addRdf(p, kExtension + kShelf); }, {}},
        {"field beyond the schema's",
         [&](auto p) {
             return extension(p, "<pdfaSchema:schema>",
                              "<pdfaSchema:note>x</pdfaSchema:note><pdfaSchema:schema>");
         },
         {"6.6.2.3.2-1"}},
        {"schemas as a Seq",
         [&](auto p) {
             return addRdf(p, replaced(replaced(kExtension, "<rdf:Bag>", "<rdf:Seq>"), "</rdf:Bag>",
                                       "</rdf:Seq>"));
         },
         {"6.6.2.3.3-1"}},
        {"schema without prefix",
         [&](auto p) { return extension(p, "<pdfaSchema:prefix>ex</pdfaSchema:prefix>", ""); },
         {"6.6.2.3.3-4"}},
        {"schema prefix with another prefix",
         [&](auto p) {
             // The namespace is the right one and just the prefix differs, yet the result is the
             // same as with the field missing: the rules ask for the fixed prefix as well.
             return extension(p, "<pdfaSchema:prefix>ex</pdfaSchema:prefix>",
                              "<s:prefix xmlns:s=\"http://www.aiim.org/pdfa/ns/schema#\">ex</s:prefix>");
         },
         {"6.6.2.3.3-4"}},
        {"property list as a Bag",
         [&](auto p) {
             // The schema holds several rdf:Seq lists. Searching for the tag together with its
             // pdfaSchema:property parent picks the property list and leaves those of the value
             // types alone.
             std::string bag = replaced(kExtension, "<pdfaSchema:property><rdf:Seq>",
                                        "<pdfaSchema:property><rdf:Bag>");
             return addRdf(p, replaced(bag, "</rdf:Seq></pdfaSchema:property>",
                                       "</rdf:Bag></pdfaSchema:property>") + kShelf);
         },
         {"6.6.2.3.3-5"}},
        {"category neither internal nor external",
         [&](auto p) { return extension(p, ">external<", ">elsewhere<"); }, {"6.6.2.3.3-9"}},
        {"property without description",
         [&](auto p) {
             // The prefix and the full text matter: value types and fields have descriptions too.
             return extension(p,
                              "<pdfaProperty:description>Where the paper copy is</pdfaProperty:description>",
                              "");
         },
         {"6.6.2.3.3-10"}},
        {"value type without type",
         [&](auto p) { return extension(p, "<pdfaType:type>Place</pdfaType:type>", ""); },
         {"6.6.2.3.3-11"}},
        {"field without name",
         [&](auto p) { return extension(p, "<pdfaField:name>row</pdfaField:name>", ""); },
         {"6.6.2.3.3-16"}},
        {"no identification",
         [](auto p) {
             // With both elements gone there is one report, for the missing identification, and
             // none for the part or the level.
             return replaced(replaced(p, "<pdfaid:part>2</pdfaid:part>", ""),
                             "<pdfaid:conformance>B</pdfaid:conformance>", "");
         },
         {"6.6.4-1"}},
        {"part 3", [](auto p) { return replaced(p, "<pdfaid:part>2<", "<pdfaid:part>3<"); }, {"6.6.4-2"}},
        {"level B claimed, level U checked", [](auto p) { return p; }, {"6.6.4-3"}, Level::U},
        {"level U claimed, level B checked",
         [](auto p) { return replaced(p, "conformance>B<", "conformance>U<"); }, {}},
        {"unknown level claimed",
         [](auto p) { return replaced(p, "conformance>B<", "conformance>X<"); }, {"6.6.4-3"}},
        {"part with another prefix",
         [&](auto p) {
             // The new element binds the same namespace to the prefix "id" and keeps the value 2,
             // so the part is still found and just its prefix is reported.
             return replaced(p, "<pdfaid:part>2</pdfaid:part>",
                             "<id:part xmlns:id=\"" + kPdfaId + "\">2</id:part>");
         },
         {"6.6.4-4"}},
        {"conformance with another prefix",
         [&](auto p) {
             return replaced(p, "<pdfaid:conformance>B</pdfaid:conformance>",
                             "<id:conformance xmlns:id=\"" + kPdfaId + "\">B</id:conformance>");
         },
         {"6.6.4-5"}},
        {"amd with another prefix",
         [&](auto p) {
             // The good packet has no amd to rename, so one is inserted. The search text is the
             // opening tag of part, which therefore has to be written back after it.
             return replaced(p, "<pdfaid:part>", "<id:amd xmlns:id=\"" + kPdfaId + "\">1</id:amd><pdfaid:part>");
         },
         {"6.6.4-6"}},
        {"corr with another prefix",
         [&](auto p) {
             return replaced(p, "<pdfaid:part>", "<id:corr xmlns:id=\"" + kPdfaId + "\">1</id:corr><pdfaid:part>");
         },
         {"6.6.4-7"}},
    };
    // Each change gets the original packet and the result goes into the original file, so rows do
    // not affect each other. A claim may be higher than the level checked: U passes for B, while B
    // fails for U.
    for (const Case& c : cases)
        EXPECT_EQ(brokenRules(withPacket(good, c.change(packet)), c.level), c.expected) << c.name;
}

TEST(MetadataRules, TheMetadataStreamItselfAndOtherPacketsAreChecked) {
    const std::string good = conformingPdfA();
    // Removing the stream breaks two rules at once, the one that requires it and the one that
    // requires an identification, which had its place there.
    EXPECT_EQ(brokenRules(alteredPdf(good, [](QPDF& pdf) { pdf.getRoot().removeKey("/Metadata"); }),
                          Level::B),
              (std::vector<std::string>{"6.6.2.1-1", "6.6.4-1"}));
    // The packet is still read although the stream has the wrong /Subtype: otherwise 6.6.4-1 would
    // be reported here too, as in the case above.
    EXPECT_EQ(brokenRules(alteredPdf(good,
                                     [](QPDF& pdf) {
                                         pdf.getRoot().getKey("/Metadata").getDict().replaceKey(
                                             "/Subtype", Object::newName("/Text"));
                                     }),
                          Level::B),
              std::vector<std::string>{"6.6.2.1-1"});
    // A page's own packet: not well-formed.
    EXPECT_EQ(brokenRules(alteredPdf(good,
                                     [](QPDF& pdf) {
                                         // The element is opened and not closed. The type keys
                                         // that follow mark the stream as XML metadata.
                                         Object packet = pdf.newStream("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
                                         packet.getDict().replaceKey("/Type", Object::newName("/Metadata"));
                                         packet.getDict().replaceKey("/Subtype", Object::newName("/XML"));
                                         // Copying the handle does not copy the page, so the key
                                         // lands in the document. This packet has no
                                         // identification either, but only the document's own
                                         // needs one, so a single rule is expected.
                                         Object(pdf.getAllPages().at(0)).replaceKey("/Metadata", packet);
                                     }),
                          Level::B),
              std::vector<std::string>{"6.6.2.1-4"});
}

TEST(MetadataRules, TheClaimIsReadFromTheIdentificationWhereverItIsWritten) {
    const std::string good = conformingPdfA("u");
    // Joins part and conformance, so "2" and "U" read as "2U"; "none" means that no claim was
    // found.
    auto claimOf = [](const std::string& bytes) {
        auto doc = PdfDocument::parseMemory("claim", bytes);
        auto claim = readClaim(*doc);
        return claim ? claim->part + claim->conformance : std::string("none");
    };
    EXPECT_EQ(claimOf(good), "2U");
    const std::string packet = documentPacket(good);
    // From the inside out: the attributes are added, then both elements are removed. The attribute
    // says A where the element said U, so the result proves which of them was read, and its single
    // quotes test the other way of quoting.
    const std::string asAttributes =
        replaced(replaced(replaced(packet, kPdfaId + "\">",
                                   kPdfaId + "\" pdfaid:part=\"2\" pdfaid:conformance='A'>"),
                          "<pdfaid:part>2</pdfaid:part>", ""),
                 "<pdfaid:conformance>U</pdfaid:conformance>", "");
    EXPECT_EQ(claimOf(withPacket(good, asAttributes)), "2A");
    // A packet that is not well-formed still shows its claim.
    EXPECT_EQ(claimOf(withPacket(good, replaced(packet, "</x:xmpmeta>", ""))), "2U");
    // With no metadata stream there is nothing to read, and readClaim has to return an empty
    // result.
    EXPECT_EQ(claimOf(alteredPdf(good, [](QPDF& pdf) { pdf.getRoot().removeKey("/Metadata"); })),
              "none");
}

} // namespace
} // namespace nuvra::fixer::rules
