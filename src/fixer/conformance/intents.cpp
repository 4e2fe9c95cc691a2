#include "fixer/conformance/intents.h"

namespace nuvra::fixer::conformance {

void fixIntent(Object dict, const char* key, Repairs& repairs) {
    if (!dict.hasKey(key)) return; // cheaper than the null the library makes for a missing key
    Object value = dict.getKey(key);
    if (!value.isName() || isStandardIntent(value.getName())) return;
    dict.replaceKey(key, Object::newName(kDefaultIntent));
    ++repairs.mappedIntents;
}

} // namespace nuvra::fixer::conformance
