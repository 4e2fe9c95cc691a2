#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// No rule of this family is checked yet.
void run(CheckContext&, Findings&) {}

} // namespace

const Family& interactiveFamily() {
    static const Family family{"annotations, forms and actions", {}, run};
    return family;
}

} // namespace nuvra::fixer::rules
