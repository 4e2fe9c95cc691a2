#pragma once
#include <string>
#include <string_view>

#include "util/error.h"

namespace nuvra::assets {

// The complete bytes of the catalogue font that stands in for `name`, or
// "font %s not found in assets".
Result<std::string_view> GetFont(const std::string& name);

} // namespace nuvra::assets
