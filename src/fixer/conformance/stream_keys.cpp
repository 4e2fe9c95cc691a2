/*
 * Removes stream and permission entries that PDF/A does not allow, editing the dictionaries in
 * place and counting into Repairs.
 */
#include "fixer/conformance/stream_keys.h"

#include <qpdf/Buffer.hh>

#include "fixer/rules/document_rules.h"
#include "fixer/rules/file_structure.h"

namespace nuvra::fixer::conformance {

Status fixExternalStreamKeys(Object stream, Repairs& repairs) {
    Object dict = stream.getDict();
    if (!rules::hasExternalStreamKeys(dict)) return {};
    bool external = dict.hasKey("/F");
    // This runs before any key is removed, so a stream that fails keeps its dictionary as it was.
    // The raw bytes are measured, so no filter has to decode.
    if (external && stream.getRawStreamData()->getSize() == 0)
        return fail(format("stream %d reads its data from an external file, which PDF/A does "
                           "not allow",
                           stream.getObjectID()));
    dict.removeKey("/F");
    dict.removeKey("/FFilter");
    dict.removeKey("/FDecodeParms");
    ++repairs.externalStreams;
    return {};
}

void fixPermissions(Object catalog, Repairs& repairs) {
    Object perms = catalog.getKey("/Perms");
    if (!perms.isDictionary()) return;
    // getKeys returns a set of its own, so removing entries does not disturb the loop.
    for (const auto& key : perms.getKeys()) {
        if (rules::isAllowedPermissionKey(key)) continue;
        perms.removeKey(key);
        ++repairs.removedPermissions;
    }
}

} // namespace nuvra::fixer::conformance
