#pragma once
// CFF programs made byte by byte for tests: the format's byte writers, and a small CID-keyed
// program for tests of CIDFontType0 fonts.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nuvra::testing {

namespace cff {
// Big-endian integers of two and four bytes.
std::string u16(std::uint32_t v);
std::string u32(std::uint32_t v);
// An INDEX with four-byte offsets.
std::string cffIndex(const std::vector<std::string>& items);
// A DICT integer in its five-byte form, so that a DICT's size does not depend on its values.
std::string dictInt(std::int64_t v);
// A Type 2 charstring number.
std::string type2Number(int v);
} // namespace cff

// Glyph 0 is .notdef (CID 0, width 0), then one empty glyph per CID given, with the width given.

std::string cidKeyedCff(const std::map<std::uint32_t, int>& widthsByCid);

} // namespace nuvra::testing
