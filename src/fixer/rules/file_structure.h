#pragma once
// The stream-dictionary rules of the file structure, shared by the check and the stage that
// repairs streams: where a stream's data may live and which filters may encode it.

#include <string_view>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

// True when a stream dictionary points its data at an external file (F, FFilter or
// FDecodeParms), which an archival file may not do.
bool hasExternalStreamKeys(Object streamDict);

// True when `filter` (a name with its slash, "/FlateDecode") may encode a stream's data in an
// archival file. `decodeParms` is the filter's own decode parameters (null when none): Crypt is
// allowed only as the Identity crypt filter.
bool isAllowedStreamFilter(std::string_view filter, Object decodeParms);

} // namespace nuvra::fixer::rules
