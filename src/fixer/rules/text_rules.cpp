#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// No rule of this family is checked yet.
void run(CheckContext&, Findings&) {}

} // namespace

const Family& textFamily() {
    static const Family family{"text", {}, run};
    return family;
}

} // namespace nuvra::fixer::rules
