#pragma once
// /ToUnicode CMaps: reading the text a font's codes stand for, and writing one.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace nuvra::fixer::fonts {

// Code -> first character of its text, from the bfchar and bfrange sections of a CMap.
using CodeUnicodeMap = std::map<std::uint32_t, char32_t>;
CodeUnicodeMap parseToUnicode(std::string_view cmap);

// A ToUnicode CMap for `map`, codes written with `codeBytes` bytes (1 or 2).
std::string writeToUnicode(const CodeUnicodeMap& map, int codeBytes);

} // namespace nuvra::fixer::fonts
