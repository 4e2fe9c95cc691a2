#pragma once
// A small CID-keyed CFF program made byte by byte, for tests of CIDFontType0 fonts: glyph 0 is
// .notdef (CID 0, width 0), then one empty glyph per CID given, with the width given.

#include <cstdint>
#include <map>
#include <string>

namespace nuvra::testing {

std::string cidKeyedCff(const std::map<std::uint32_t, int>& widthsByCid);

} // namespace nuvra::testing
