#pragma once
// Rendering intents of a PDF/A-2 file are one of the four that ISO 32000-1 defines; any other
// intent is mapped to RelativeColorimetric, the default that readers use for unknown intents.

#include <string_view>

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"
#include "fixer/content/operators.h"

namespace nuvra::fixer::conformance {

inline constexpr const char* kDefaultIntent = "/RelativeColorimetric";

// Maps a non-standard name stored under `key` of `dict` (/RI of a graphics state, /Intent of an
// image); other value kinds are left alone (/RI of an appearance characteristics dictionary is
// an icon stream).
void fixIntent(Object dict, const char* key, Repairs& repairs);

} // namespace nuvra::fixer::conformance
