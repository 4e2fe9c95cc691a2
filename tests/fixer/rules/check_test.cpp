// The check as a whole: the rule catalogue, findings, and the engine's own output passing it.

#include <cctype>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fixer/rules/check.h"
#include "fixer/rules/findings.h"
#include "support/pdfa_fixture.h"

namespace nuvra::fixer::rules {
namespace {

TEST(RuleCatalogue, HoldsEveryRuleOnceWithTheLevelsItAppliesTo) {
    std::size_t atB = 0, atU = 0, atA = 0;
    for (const Rule& rule : catalogue()) {
        EXPECT_EQ(findRule(rule.clause, rule.test), &rule) << rule.id() << " is listed twice";
        atB += rule.appliesAt(Level::B);
        atU += rule.appliesAt(Level::U);
        atA += rule.appliesAt(Level::A);
    }
    EXPECT_EQ(atB, 144u);
    EXPECT_EQ(atU, 146u);
    EXPECT_EQ(atA, 153u);
    EXPECT_EQ(findRule("6.1.4", 1), nullptr); // the numbering has gaps, kept as they are
}

// The front ends read the level typed or stored through parseLevel: one letter in either case,
// nothing else.
TEST(RuleCatalogue, ParsesALevelFromOneLetterOnly) {
    const std::pair<const char*, std::optional<Level>> cases[] = {
        {"b", Level::B}, {"B", Level::B},       {"u", Level::U},       {"U", Level::U},
        {"a", Level::A}, {"A", Level::A},       {"", std::nullopt},    {"ua", std::nullopt},
        {"x", std::nullopt}, {"aa", std::nullopt}, {"a ", std::nullopt}, {"2b", std::nullopt}};
    for (auto [text, level] : cases) {
        EXPECT_EQ(parseLevel(text), level) << '"' << text << '"';
        if (level) {
            EXPECT_EQ(levelLetter(*level), static_cast<char>(std::toupper(text[0])));
        }
    }
}

TEST(Findings, CountsPerRuleKeepsPlacesOnceAndIgnoresRulesAboveTheLevel) {
    Findings findings(Level::U);
    findings.report("6.3.2", 2, {12, 1}, "/F 0");
    findings.report("6.3.2", 2, {12, 1});
    findings.report("6.3.2", 2, {14, 2});
    findings.report("6.1.2", 1);
    findings.report("6.7.3.3", 1); // level A only
    auto found = findings.violations();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rule->id(), "6.1.2-1"); // clause order, not finding order
    EXPECT_EQ(found[1].rule->id(), "6.3.2-2");
    EXPECT_EQ(found[1].count, 3);
    EXPECT_EQ(found[1].locations, (std::vector<Location>{{12, 1}, {14, 2}}));
    EXPECT_EQ(found[1].detail, "/F 0");
    EXPECT_FALSE(findings.has("6.7.3.3", 1));
    EXPECT_THROW(findings.report("6.1.4", 1), UnknownRuleError);
}

// Findings made apart (the scan of the bytes runs in a thread of its own) and put back at the
// place they were made for read exactly as if they had been reported there.
TEST(Findings, InsertedFindingsReadAsIfReportedInOrder) {
    using Report = std::tuple<const char*, int, Location, const char*>;
    const std::vector<Report> before = {{"6.1.13", 1, {3, 0}, ""}, {"6.3.2", 2, {12, 1}, ""}};
    const std::vector<Report> apart = {{"6.1.13", 1, {3, 0}, "first"}, {"6.1.13", 1, {7, 0}, "x"},
                                       {"6.1.7.1", 1, {9, 0}, "scan"}, {"6.3.2", 2, {8, 1}, "s"}};
    const std::vector<Report> after = {{"6.1.13", 1, {5, 0}, "later"}, {"6.1.7.1", 1, {9, 0}, ""},
                                       {"6.1.2", 1, {}, "header"}, {"6.3.2", 2, {12, 1}, "again"}};
    auto reportAll = [](Findings& f, const std::vector<Report>& reports) {
        for (const auto& [clause, test, where, detail] : reports) f.report(clause, test, where, detail);
    };
    Findings inOrder(Level::B), merged(Level::B), scanned(Level::B);
    for (const auto* part : {&before, &apart, &after}) reportAll(inOrder, *part);
    reportAll(merged, before);
    const Findings mark = merged;
    reportAll(merged, after);
    reportAll(scanned, apart);
    merged.insertAt(mark, scanned);

    const auto want = inOrder.violations(), got = merged.violations();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].rule->id());
        EXPECT_EQ(got[i].rule, want[i].rule);
        EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_EQ(got[i].locations, want[i].locations);
        EXPECT_EQ(got[i].detail, want[i].detail);
    }
}

TEST(Check, TheEnginesOwnOutputBreaksNoRuleAtItsLevel) {
    EXPECT_EQ(testing::brokenRules(testing::conformingPdfA("b"), Level::B),
              std::vector<std::string>{});
    EXPECT_EQ(testing::brokenRules(testing::conformingPdfA("u"), Level::U),
              std::vector<std::string>{});
    EXPECT_EQ(testing::brokenRules(testing::conformingPdfA("a"), Level::A),
              std::vector<std::string>{});
}

TEST(Check, ListsTheRulesNotCheckedApartFromTheCheckedOnes) {
    auto checked = checkedRules();
    auto unchecked = uncheckedRules();
    EXPECT_EQ(checked.size() + unchecked.size(), catalogue().size());
    for (const Rule* rule : checked)
        EXPECT_EQ(std::find(unchecked.begin(), unchecked.end(), rule), unchecked.end());
}

} // namespace
} // namespace nuvra::fixer::rules
