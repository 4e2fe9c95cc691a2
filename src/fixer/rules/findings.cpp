#include "fixer/rules/findings.h"

#include <algorithm>

namespace nuvra::fixer::rules {

void Findings::report(std::string_view clause, int test, Location where, std::string_view detail) {
    const Rule* rule = findRule(clause, test);
    if (!rule)
        throw UnknownRuleError("no PDF/A-2 rule " + std::string(clause) + "-" + std::to_string(test));
    if (!rule->appliesAt(m_level)) return;
    Violation& v = m_byRule[rule];
    v.rule = rule;
    ++v.count;
    if (v.detail.empty() && !detail.empty()) v.detail = std::string(detail.substr(0, 300));
    if (v.locations.size() < kMaxLocations &&
        std::find(v.locations.begin(), v.locations.end(), where) == v.locations.end())
        v.locations.push_back(where);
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
