/*
 * Turns the rule checker's report on a finished output into a Status. The file and the in-memory
 * entry points differ only in how they obtain the report; verdictOf words the outcome for both.
 */
#include "fixer/checks/output_verdict.h"

#include <vector>

#include "fixer/rules/check.h"

namespace nuvra::fixer {

namespace {

Status verdictOf(const Result<rules::CheckReport>& report, rules::Level level) {
    // A check that could not run counts as a failure, never as a pass.
    if (!report) return fail("unable to check the output", report.error());
    if (report->conforms()) return {};
    std::vector<std::string> ids;
    // The ids of all violations go into the error's details, while the message names at most
    // three: five violations read as three rules "and 2 more".
    for (const auto& v : report->violations) ids.push_back(v.rule->id());
    constexpr std::size_t kNamed = 3;
    std::string first;
    for (std::size_t i = 0; i < report->violations.size() && i < kNamed; ++i) {
        const auto& rule = *report->violations[i].rule;
        // The precision passes the length explicitly, so the object text needs no terminating
        // zero.
        first += format("%s%s (%.*s)", i ? ", " : "", rule.id().c_str(),
                        static_cast<int>(rule.object.size()), rule.object.data());
    }
    if (report->violations.size() > kNamed)
        first += format(" and %zu more", report->violations.size() - kNamed);
    return std::unexpected(Error(format("the output is not PDF/A-2%c: it breaks rule%s %s",
                                        rules::levelLetter(level),
                                        report->violations.size() == 1 ? "" : "s", first.c_str()),
                                 std::move(ids)));
}

} // namespace

Status verifyOutputFile(const std::string& path, rules::Level level) {
    return verdictOf(rules::checkFile(path, level, rules::FileOrigin::OwnOutput), level);
}

Status verifyOutputBytes(const std::string& bytes, rules::Level level) {
    // Bytes that do not parse are reported as unable to be checked.
    auto doc = PdfDocument::parseMemory("output", bytes);
    if (!doc) return fail("unable to check the output", doc.error());
    return verdictOf(rules::checkDocument(*doc, bytes, level), level);
}

} // namespace nuvra::fixer
