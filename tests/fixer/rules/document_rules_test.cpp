// The document family: each row adds one document-wide entry to the engine's conforming output
// and expects exactly the rule it breaks.

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "fixer/pdf/document.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

using testing::alteredPdf;
using testing::brokenRules;
using testing::conformingPdfA;

// Optional content with one group shown in the default configuration; `config` holds the
// default configuration's entries besides Order, `configs` the Configs array's entries ("" for
// none), both with GROUP standing for the group.
void addOptionalContent(QPDF& pdf, const std::string& config, const std::string& configs = "",
                        bool order = true) {
    // The group is made indirect so that OCGs, Order and Configs can all refer to one object
    // instead of holding separate copies.
    Object group = pdf.makeIndirectObject(Object::parse("<< /Type /OCG /Name (Notes) >>"));
    // Each search restarts at the beginning of the text, and the loop ends because the inserted
    // reference does not itself contain GROUP. With the group stored as object 12, "[GROUP]"
    // becomes "[12 0 R]".
    auto withGroup = [&](std::string text) {
        for (std::size_t at = text.find("GROUP"); at != std::string::npos; at = text.find("GROUP"))
            text.replace(at, 5, std::to_string(group.getObjectID()) + " 0 R");
        return text;
    };
    Object properties = Object::newDictionary();
    // Parsing needs the document here because the text holds an indirect reference, which can only
    // be resolved against its owner.
    properties.replaceKey("/OCGs", Object::parse(&pdf, withGroup("[GROUP]")));
    // Order is appended after the caller's entries, so `config` must not bring its own. "/Name
    // (Default)" gives "<< /Name (Default) /Order [12 0 R] >>" for group 12.
    properties.replaceKey("/D", Object::parse(&pdf, withGroup("<< " + config +
                                                        (order ? " /Order [GROUP]" : "") + " >>")));
    if (!configs.empty()) properties.replaceKey("/Configs", Object::parse(&pdf, withGroup(configs)));
    pdf.getRoot().replaceKey("/OCProperties", properties);
}

// An embedded file holding `data` in the document's name tree, its file dictionary holding
// `entries`.
void addEmbeddedFile(QPDF& pdf, const std::string& entries, const std::string& data) {
    Object file = pdf.newStream(data);
    file.getDict().replaceKey("/Type", Object::newName("/EmbeddedFile"));
    // Parsed without a document, so `entries` may hold direct objects only. EF is added afterwards
    // because it leads to the stream, which is indirect.
    Object fileDict = Object::parse("<< /Type /Filespec " + entries + " >>");
    Object ef = Object::newDictionary();
    ef.replaceKey("/F", file);
    fileDict.replaceKey("/EF", ef);
    Object names = Object::newArray();
    // A name tree lists keys and values in turn. The key stays the same whatever F and UF say.
    names.appendItem(Object::newString("hello.txt"));
    names.appendItem(pdf.makeIndirectObject(fileDict));
    // A single node serves as the whole tree, so it carries Names directly and needs neither Kids
    // nor Limits.
    Object tree = Object::newDictionary();
    tree.replaceKey("/Names", names);
    Object nameDict = Object::newDictionary();
    nameDict.replaceKey("/EmbeddedFiles", tree);
    // This replaces the catalog's whole Names dictionary, including other name trees it may hold.
    pdf.getRoot().replaceKey("/Names", nameDict);
}

// Replaces the first occurrence. A missing `from` is recorded as a failure but the text comes back
// unchanged, so the remaining rows still run. Where `from` and `to` have equal length, as in the
// part 2 to part 1 row, the offsets inside the PDF stay valid.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Case {
    const char* name;
    std::function<void(QPDF&)> change;
    // Compared as a whole vector, so an additional rule fails the row as much as a missing one.
    // Empty means the change must leave the file conforming.
    std::vector<std::string> expected;
};

TEST(DocumentRules, EachBrokenRuleIsFoundAlone) {
    const std::string good = conformingPdfA();
    auto catalogEntry = [](const std::string& key, const std::string& value) {
        // Captures by value because the parameters are references that may be gone by the time the
        // change runs.
        return [=](QPDF& pdf) { pdf.getRoot().replaceKey(key, Object::parse(value)); };
    };
    auto embed = [](const std::string& fileDict, const std::string& data) {
        return [=](QPDF& pdf) { addEmbeddedFile(pdf, fileDict, data); };
    };
    // In the embedding rows `good` is both the outer file and the payload. The row that appends
    // "junk" damages only the payload, so the outer file reports 6.8-5 and not the rule about
    // bytes after %%EOF.
    const std::vector<Case> cases = {
        {"permissions UR3 and DocMDP", catalogEntry("/Perms", "<< /UR3 << >> /DocMDP << /Type /Sig >> >>"), {}},
        {"permission beyond UR3 and DocMDP", catalogEntry("/Perms", "<< /UR << >> >>"), {"6.1.12-1"}},
        {"DocMDP reference with a digest",
         catalogEntry("/Perms",
                      "<< /DocMDP << /Type /Sig /Reference [<< /Type /SigRef /TransformMethod "
                      "/DocMDP /DigestMethod /MD5 >>] >> >>"),
         {"6.1.12-2"}},
        {"embedded PDF/A-2 file with F and UF", embed("/F (a.pdf) /UF (a.pdf)", good), {}},
        {"embedded file without UF", embed("/F (a.pdf)", good), {"6.8-2"}},
        {"embedded PDF/A-1 file, taken at its word",
         embed("/F (a.pdf) /UF (a.pdf)", replacedOnce(good, "<pdfaid:part>2<", "<pdfaid:part>1<")), {}},
        {"embedded text file", embed("/F (a.txt) /UF (a.txt)", "hello"), {"6.8-5"}},
        {"embedded PDF without identification", embed("/F (a.pdf) /UF (a.pdf)", testing::helloPdf()),
         {"6.8-5"}},
        {"embedded PDF/A-2 file that breaks a rule", embed("/F (a.pdf) /UF (a.pdf)", good + "junk"),
         {"6.8-5"}},
        {"optional content as it should be",
         [](QPDF& pdf) {
             // The second extra configuration has no Order at all and still passes, while the
             // empty Order in a later row does not.
             addOptionalContent(pdf, "/Name (Default)",
                                "[<< /Name (Print) /Order [GROUP] >> << /Name (Screen) >>]");
         },
         {}},
        {"configuration without Name", [](QPDF& pdf) { addOptionalContent(pdf, ""); }, {"6.9-1"}},
        {"configuration with an empty Name", [](QPDF& pdf) { addOptionalContent(pdf, "/Name ()"); },
         {"6.9-1"}},
        {"two configurations with one Name",
         [](QPDF& pdf) { addOptionalContent(pdf, "/Name (Default)", "[<< /Name (Default) >>]"); },
         {"6.9-2"}},
        {"Order that leaves out a group",
         [](QPDF& pdf) {
             // The name differs from Default so that the duplicate-name rule 6.9-2 stays out of
             // the result.
             addOptionalContent(pdf, "/Name (Default)", "[<< /Name (Other) /Order [] >>]");
         },
         {"6.9-3"}},
        {"configuration with AS",
         [](QPDF& pdf) {
             addOptionalContent(pdf, "/Name (Default) /AS [<< /Event /View /Category [/Zoom] >>]");
         },
         {"6.9-4"}},
        {"alternate presentations", catalogEntry("/Names", "<< /AlternatePresentations << /Names [] >> >>"),
         {"6.10-1"}},
        {"presentation steps",
         [](QPDF& pdf) {
             // Copying the handle gives a modifiable one that still refers to the same page, so
             // the key lands in the document.
             Object(pdf.getAllPages().at(0)).replaceKey("/PresSteps", Object::parse("<< /Type /NavNode >>"));
         },
         {"6.10-2"}},
        {"document requirements", catalogEntry("/Requirements", "[<< /Type /Requirement /S /EnableJavaScripts >>]"),
         {"6.11-1"}},
    };
    // Each row alters its own copy of `good`, so changes do not add up from row to row.
    for (const Case& c : cases)
        EXPECT_EQ(brokenRules(alteredPdf(good, c.change), Level::B), c.expected) << c.name;
}

} // namespace
} // namespace nuvra::fixer::rules
