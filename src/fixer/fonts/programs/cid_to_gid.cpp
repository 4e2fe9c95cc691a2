/*
 * Settles the kind of map once, decoding a stream up front so that later lookups need no PDF
 * object; a missing entry keeps the identity default.
 */
#include "fixer/fonts/programs/cid_to_gid.h"

namespace nuvra::fixer::fonts {

std::optional<CidToGid> CidToGid::of(PdfDocument& doc, Object cidFont) {
    CidToGid result;
    Object entry = cidFont.getKey("/CIDToGIDMap");
    if (entry.isStream()) {
        auto decoded = doc.decodeStream(entry);
        if (!decoded) return std::nullopt;
        result.m_identity = false;
        result.m_map = std::move(*decoded);
    } else if (!entry.isNull() && !(entry.isName() && entry.getName() == "/Identity")) {
        return std::nullopt;
    }
    return result;
}

} // namespace nuvra::fixer::fonts
