#pragma once
// What a check found: for each broken rule, how often and where (object number, page).

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/rules/rule.h"

namespace nuvra::fixer::rules {

// Where a rule is broken; 0 means not known or not tied to one (the file header, say).
struct Location {
    int object = 0;
    int page = 0;
    auto operator<=>(const Location&) const = default;
};

struct Violation {
    const Rule* rule = nullptr;
    std::int64_t count = 0;            // occurrences found
    std::vector<Location> locations;   // the first kMaxLocations distinct places, in finding order
    std::string detail;                // what the first occurrence was ("/Subtype /Movie")
};

// Thrown when a check names a rule the catalogue does not hold: a fault of the check itself.
class UnknownRuleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Findings {
public:
    static constexpr std::size_t kMaxLocations = 20;

    explicit Findings(Level level) : m_level(level) {}
    Level level() const { return m_level; }

    // Records one occurrence of rule `clause`-`test` broken at `where`. A rule above the level
    // being checked is ignored. Naming a rule the catalogue does not hold is a programming error
    // (UnknownRuleError).
    void report(std::string_view clause, int test, Location where = {}, std::string_view detail = {});
    // Adds what `later` found, as if each of its occurrences were reported here after the ones
    // already recorded (both checked at the same level).
    void merge(const Findings& later);
    // Adds what `inserted` found as if it had been reported when these findings were `before`
    // (an earlier copy of them): what was reported since comes after it.
    void insertAt(const Findings& before, const Findings& inserted);
    // True when the rule was reported (at this level).
    bool has(std::string_view clause, int test) const;
    // One entry per broken rule, in clause order.
    std::vector<Violation> violations() const;

private:
    void mergeOne(const Violation& later);

    Level m_level;
    std::map<const Rule*, Violation> m_byRule; // catalogue pointers: clause order
};

} // namespace nuvra::fixer::rules
