/*
 * Checks a PDF against the rules of one level and gathers what it breaks into a report. checkFile
 * and checkBytes obtain the bytes and parse them, then hand the document and the same bytes to
 * checkDocument. There the families run in turn over one shared CheckContext, the scan of the
 * bytes is joined after them, and only then are the findings read. An exception from a family
 * becomes an error naming it, while UnknownRuleError goes on to the caller.
 */
#include "fixer/rules/check.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

#include "fixer/files/mapped_file.h"
#include "fixer/files/safe_file.h"
#include "fixer/rules/families.h"
#include "platform/files.h"

namespace nuvra::fixer::rules {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

} // namespace

// The array is static, so the span stays valid after the return. The families run in this order.
std::span<const Family* const> families() {
    static const Family* const all[] = {
        &fileStructureFamily(), &metadataFamily(), &documentFamily(),
        &graphicsFamily(),      &contentFamily(),  &fontFamily(),
        &textFamily(),          &interactiveFamily(), &structureFamily(),
    };
    return all;
}

Result<CheckReport> checkDocument(PdfDocument& doc, std::string_view fileBytes, Level level) {
    CheckContext context(doc, fileBytes, level);
    Findings findings(level);
    for (const Family* family : families()) {
        try {
            family->run(context, findings);
        } catch (const UnknownRuleError&) {
            throw; // a rule the catalogue does not hold: a fault of ours, not of the file
        } catch (const std::exception& e) {
            return fail(format("checking %.*s", static_cast<int>(family->name.size()),
                               family->name.data()),
                        Error(e.what()));
        }
    }
    // The byte scan runs beside the families, so it is joined here, before the findings are taken
    // into the report; otherwise its findings would be missing there.
    try {
        context.finishSyntaxScan(findings);
    } catch (const UnknownRuleError&) {
        throw;
    } catch (const std::exception& e) {
        return fail("checking file structure", Error(e.what()));
    }
    CheckReport report;
    report.level = level;
    try {
        report.claimed = readClaim(doc);
    } catch (const std::exception& e) {
        return fail("checking metadata", Error(e.what()));
    }
    report.violations = findings.violations();
    return report;
}

Result<CheckReport> checkBytes(std::string bytes, Level level) {
    // The view points into this heap string, which does not move when the shared pointer is
    // copied; the parser gets the pointer along with the view.
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owned;
    auto doc = PdfDocument::parseBytes("input", view, owned);
    if (!doc) return std::unexpected(doc.error());
    return checkDocument(*doc, view, level);
}

Result<CheckReport> checkFile(const std::string& path, Level level, FileOrigin origin) {
    auto fd = openRegularFileForReading(path);
    if (!fd) return std::unexpected(fd.error());
    std::unique_ptr<FILE, FileCloser> file(::fdopen(*fd, "rb"));
    if (!file) {
        // The message is built before close, which could overwrite errno. No FILE took the
        // descriptor over, so it is closed by hand.
        Error cause(format("open %s: %s", path.c_str(), std::strerror(errno)));
        ::close(*fd);
        return std::unexpected(cause);
    }
    auto mapped = MappedFile::map(::fileno(file.get()), path);
    if (!mapped) return std::unexpected(mapped.error());
    // The parser reads the mapped bytes too: no copy, and no read call per token.
    auto bytes = std::make_shared<const MappedFile>(std::move(*mapped));
    const std::string_view view = bytes->bytes();
    auto doc = PdfDocument::parseBytes(path, view, bytes,
                                       origin == FileOrigin::Outside
                                           ? PdfDocument::StructureStreams::Measure
                                           : PdfDocument::StructureStreams::Trust);
    if (!doc) return std::unexpected(doc.error());
    return checkDocument(*doc, view, level);
}

// The set drops rules that several families name and orders by address, which is catalogue order
// when the rules lie in one array.
std::vector<const Rule*> checkedRules() {
    std::set<const Rule*> named;
    for (const Family* family : families())
        for (const RuleRef& ref : family->rules)
            if (const Rule* rule = findRule(ref.clause, ref.test)) named.insert(rule);
    return {named.begin(), named.end()};
}

std::vector<const Rule*> uncheckedRules() {
    auto checked = checkedRules();
    std::set<const Rule*> named(checked.begin(), checked.end());
    std::vector<const Rule*> out;
    for (const Rule& rule : catalogue())
        if (!named.contains(&rule)) out.push_back(&rule);
    return out;
}

// With three violations and most = 2 this gives the first two ids joined by a comma, then " and 1
// more".
std::string listViolations(const std::vector<Violation>& violations, std::size_t most) {
    std::string out;
    std::size_t shown = 0;
    for (const Violation& v : violations) {
        if (shown == most) break;
        if (shown++) out += ", ";
        out += v.rule->id();
    }
    if (violations.size() > shown) out += format(" and %zu more", violations.size() - shown);
    return out;
}

} // namespace nuvra::fixer::rules
