#pragma once
// The logical structure a level A file needs: a tagged document whose structure types are the
// standard ones or mapped to them, and valid language tags.

#include <string_view>

namespace nuvra::fixer::rules {

// A structure type ISO 32000-1 defines (14.8.4), without the leading slash.
bool isStandardStructureType(std::string_view type);

} // namespace nuvra::fixer::rules
