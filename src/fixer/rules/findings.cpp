/*
 * Keeps one Violation per broken rule, keyed by the pointer findRule gives, so the map's order is
 * the order of the result. Occurrences enter one at a time through report, or in bulk through
 * merge and insertAt, which both go through mergeOne. Each path raises the count in full but keeps
 * only the earliest detail and the first distinct locations. The order of calls therefore decides
 * which examples survive.
 */
#include "fixer/rules/findings.h"

#include <algorithm>

namespace nuvra::fixer::rules {

void Findings::report(std::string_view clause, int test, Location where, std::string_view detail) {
    const Rule* rule = findRule(clause, test);
    // Looked up before the level test, so a wrong clause or test number throws at every level.
    if (!rule)
        throw UnknownRuleError("no PDF/A-2 rule " + std::string(clause) + "-" + std::to_string(test));
    if (!rule->appliesAt(m_level)) return;
    Violation& v = m_byRule[rule];
    v.rule = rule;
    ++v.count;
    if (v.detail.empty() && !detail.empty()) v.detail = std::string(detail.substr(0, 300));
    // The count above has already grown, so it can exceed the number of locations.
    if (v.locations.size() < kMaxLocations &&
        std::find(v.locations.begin(), v.locations.end(), where) == v.locations.end())
        v.locations.push_back(where);
}

void Findings::mergeOne(const Violation& later) {
    Violation& v = m_byRule[later.rule];
    v.rule = later.rule;
    v.count += later.count;
    if (v.detail.empty()) v.detail = later.detail;
    for (const Location& where : later.locations) {
        if (v.locations.size() == kMaxLocations) break;
        if (std::find(v.locations.begin(), v.locations.end(), where) == v.locations.end())
            v.locations.push_back(where);
    }
}

void Findings::merge(const Findings& later) {
    for (const auto& [rule, found] : later.m_byRule) mergeOne(found);
}

// With 2 occurrences before, 5 now and 1 inserted, the result is 2 + 1 + 3 = 6.
void Findings::insertAt(const Findings& before, const Findings& inserted) {
    Findings result = before;
    result.merge(inserted);
    // What was reported since `before`: occurrences only append, so each rule's locations
    // begin with those it had then, and its detail is the earliest one.
    for (const auto& [rule, now] : m_byRule) {
        Violation since = now;
        if (auto then = before.m_byRule.find(rule); then != before.m_byRule.end()) {
            since.count -= then->second.count;
            since.locations.erase(since.locations.begin(),
                                  since.locations.begin() +
                                      static_cast<std::ptrdiff_t>(then->second.locations.size()));
            if (!then->second.detail.empty()) since.detail.clear();
        }
        // Rules with nothing new are already complete in the result.
        if (since.count > 0) result.mergeOne(since);
    }
    *this = std::move(result);
}

bool Findings::has(std::string_view clause, int test) const {
    const Rule* rule = findRule(clause, test);
    return rule && m_byRule.contains(rule);
}

std::vector<Violation> Findings::violations() const {
    std::vector<Violation> out;
    out.reserve(m_byRule.size());
    for (const auto& [rule, violation] : m_byRule) out.push_back(violation);
    return out;
}

} // namespace nuvra::fixer::rules
