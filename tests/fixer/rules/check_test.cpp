// The check as a whole: the rule catalogue, findings, and the engine's own output passing it.

#include <cctype>
#include <optional>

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
