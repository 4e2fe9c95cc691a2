/*
 * Produces PDF/A fixtures by running the engine's own stages in memory, and runs the engine's rule
 * check on any bytes. A document is parsed, converted or altered in place, and written back to a
 * string, so fixtures pass between tests as plain bytes. The builders throw when a step fails,
 * while the check reports a failure as an entry of its result.
 */
#include "support/pdfa_fixture.h"

#include <stdexcept>

#include "fixer/checks/integrity.h"
#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "fixer/rules/check.h"
#include "support/pdf_fixtures.h"

namespace nuvra::testing {

namespace {

// helloPdf() with a structure tree (Document holding one P) and marked as tagged.
std::string taggedHello() {
    return alteredPdf(helloPdf(), [](QPDF& pdf) {
        QPDFObjectHandle root = pdf.getRoot();
        // The elements are indirect because /K and /P point at each other: such a loop can only be
        // made of references.
        QPDFObjectHandle paragraph = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /StructElem /S /P >>"));
        QPDFObjectHandle document = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /StructElem /S /Document >>"));
        document.replaceKey("/K", QPDFObjectHandle::newArray({paragraph}));
        // Each element names its parent: the P points to the Document, and the Document to the
        // tree root.
        paragraph.replaceKey("/P", document);
        QPDFObjectHandle tree = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>"));
        tree.replaceKey("/K", QPDFObjectHandle::newArray({document}));
        document.replaceKey("/P", tree);
        root.replaceKey("/StructTreeRoot", tree);
        root.replaceKey("/MarkInfo", QPDFObjectHandle::parse("<< /Marked true >>"));
        root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString("it-IT"));
    });
}

} // namespace

std::string conformingPdfA(const std::string& level) {
    auto doc = fixer::PdfDocument::parseMemory("hello", level == "a" ? taggedHello() : helloPdf());
    if (!doc) throw std::runtime_error(doc.error().message());
    fixer::ConversionOptions options;
    options.Level = fixer::rules::parseLevel(level).value(); // a text that names no level throws
    fixer::ConversionRun run;
    // The stages change `doc` itself, so the document written below is the converted one.
    if (auto r = fixer::runStages(*doc, options, run); !r)
        throw std::runtime_error(r.error().message());
    auto written = doc->writeToMemory();
    if (!written) throw std::runtime_error(written.error().message());
    return *written;
}

std::string alteredPdf(const std::string& bytes, const std::function<void(QPDF&)>& change) {
    auto doc = fixer::PdfDocument::parseMemory("fixture", bytes);
    if (!doc) throw std::runtime_error(doc.error().message());
    // `change` works on the QPDF inside the engine's document, which is why its edits show up in
    // what is written next. The reference ends with this call.
    change(doc->qpdf());
    auto written = doc->writeToMemory();
    if (!written) throw std::runtime_error(written.error().message());
    return *written;
}

std::vector<std::string> brokenRules(const std::string& bytes, fixer::rules::Level level) {
    auto doc = fixer::PdfDocument::parseMemory("checked", bytes);
    // Returned rather than thrown, so a test that compares with an expected list shows the message
    // in its failure.
    if (!doc) return {"unreadable: " + doc.error().message()};
    auto report = fixer::rules::checkDocument(*doc, bytes, level);
    if (!report) return {"unreadable: " + report.error().message()};
    std::vector<std::string> ids;
    // One id per violation in the report's order; nothing is sorted or merged here.
    for (const auto& v : report->violations) ids.push_back(v.rule->id());
    return ids;
}

} // namespace nuvra::testing
