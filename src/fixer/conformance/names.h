#pragma once
// Name objects must be valid UTF-8 once #xx escapes are decoded, and at most 127 bytes long.

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::fixer::conformance {

bool isValidUtf8(std::string_view bytes);

// The conforming replacement for a name's decoded bytes (without the leading slash), or nothing
// when the name already conforms. The mapping depends on the bytes alone, so applying it to every
// occurrence (resource dictionaries and the content streams that use them alike) keeps every
// reference consistent: bytes that are not valid UTF-8 are read as Latin-1 and re-encoded; a
// name still too long keeps its start and gets a hash of the whole name, so that distinct long
// names stay distinct.
std::optional<std::string> conformingName(std::string_view name);

} // namespace nuvra::fixer::conformance
