#pragma once
// What the text checks and the pre-flight .notdef scan both decide about the glyphs text shows.

#include <cstdint>

namespace nuvra::fixer::rules {

// Glyph 0 of every font program is .notdef, the glyph drawn for missing characters.
inline constexpr std::uint32_t kNotDefGlyph = 0;

// True when a two-byte code of a composite font selects .notdef: under an Identity CMap the code
// is the CID, and CID 0 is .notdef in every collection; a TrueType-based CIDFont selects it too
// for a CID whose /CIDToGIDMap glyph (`glyph`, when the map is known) is 0.
inline bool compositeCodeSelectsNotDef(std::uint32_t code, std::uint32_t glyph) {
    return code == kNotDefGlyph || glyph == kNotDefGlyph;
}
inline bool compositeCodeSelectsNotDef(std::uint32_t code) {
    return compositeCodeSelectsNotDef(code, code);
}

} // namespace nuvra::fixer::rules
