#pragma once
// The PDF/A-2 rules, each named by its ISO 19005-2 clause and test number, with the lowest
// conformance level it applies to. Level A includes every rule of level U, and U every rule of B.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::fixer::rules {

enum class Level { B, U, A }; // in order: a later level includes the rules of the earlier ones

// "b", "u", "a" in either case; anything else is no level.
std::optional<Level> parseLevel(std::string_view text);
char levelLetter(Level level);

struct Rule {
    std::string_view clause;      // "6.2.11.4.1"
    int test = 0;                 // the test number within the clause
    Level from = Level::B;        // the lowest level the rule belongs to
    std::string_view object;      // what the rule is about ("font dictionary")
    std::string_view requirement; // what must hold, in a short English sentence

    bool appliesAt(Level level) const { return level >= from; }
    // "6.2.11.4.1-2"
    std::string id() const;
};

// Every rule, in clause order.
std::span<const Rule> catalogue();
// The rule with this clause and test number, or nullptr.
const Rule* findRule(std::string_view clause, int test);

// A rule as a family of checks names it.
struct RuleRef {
    std::string_view clause;
    int test = 0;
};

} // namespace nuvra::fixer::rules
