/*
 * Copies the missing one of F and UF from the other when the rule check reports a lack; F then
 * receives UTF-8 bytes, and a dictionary without either string stays unchanged.
 */
#include "fixer/conformance/file_specs.h"

#include "fixer/rules/document_rules.h"

namespace nuvra::fixer::conformance {

void fixEmbeddedFileNames(Object dict, Repairs& repairs) {
    if (!rules::lacksEmbeddedFileNames(dict)) return;
    Object f = dict.getKey("/F"), uf = dict.getKey("/UF");
    if (f.isString() && !dict.hasKey("/UF")) {
        dict.replaceKey("/UF", Object::newUnicodeString(f.getUTF8Value()));
        ++repairs.embeddedFileNames;
    } else if (uf.isString() && !dict.hasKey("/F")) {
        dict.replaceKey("/F", Object::newString(uf.getUTF8Value()));
        ++repairs.embeddedFileNames;
    }
}

} // namespace nuvra::fixer::conformance
