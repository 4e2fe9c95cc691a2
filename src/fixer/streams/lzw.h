#pragma once
// LZW decoding as PDF uses it (9 to 12-bit codes, most significant bit first, clear-table 256,
// end of data 257), for data the library does not decode itself: inline images.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace nuvra::fixer::streams {

// The decoded bytes of `data`. `earlyChange` is the EarlyChange parameter (the code width grows
// one code early, the default). Data that ends without an end-of-data code is taken as it is; a
// code that names no entry yet is an error, and so is output over `maxBytes`.
Result<std::string> lzwDecode(std::string_view data, bool earlyChange, std::size_t maxBytes);

} // namespace nuvra::fixer::streams
