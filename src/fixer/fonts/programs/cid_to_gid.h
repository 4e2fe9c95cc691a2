#pragma once
// The glyph a CID selects in an embedded TrueType-based CIDFont, through its /CIDToGIDMap: the
// name Identity (or no entry), or a stream of two-byte glyph numbers indexed by CID.

#include <cstdint>
#include <optional>
#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

class CidToGid {
public:
    // Nothing when the entry is of another kind or its stream cannot be decoded.
    static std::optional<CidToGid> of(PdfDocument& doc, Object cidFont);

    // The glyph of `cid`; 0 (.notdef) for a CID past the end of a map stream.
    std::uint32_t glyphFor(std::uint32_t cid) const {
        if (m_identity) return cid;
        if (2 * std::size_t{cid} + 1 >= m_map.size()) return 0;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(m_map[2 * cid]) << 8 |
                                          static_cast<unsigned char>(m_map[2 * cid + 1]));
    }

private:
    bool m_identity = true;
    std::string m_map;
};

} // namespace nuvra::fixer::fonts
