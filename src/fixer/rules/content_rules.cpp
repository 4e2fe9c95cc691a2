#include "fixer/rules/families.h"

namespace nuvra::fixer::rules {
namespace {

// No rule of this family is checked yet.
void run(CheckContext&, Findings&) {}

} // namespace

const Family& contentFamily() {
    static const Family family{"content streams", {}, run};
    return family;
}

} // namespace nuvra::fixer::rules
