#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// No rule of this family is checked yet.
void run(CheckContext&, Findings&) {}

} // namespace

const Family& fontFamily() {
    static const Family family{"fonts", {}, run};
    return family;
}

} // namespace nuvra::fixer::rules
