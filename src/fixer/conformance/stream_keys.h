#pragma once
// Streams of a PDF/A file hold their own data: /F, /FFilter and /FDecodeParms (data in an
// external file) are not allowed. A permissions dictionary holds only UR3 and DocMDP.

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

// Drops the external-file keys of a stream that has data of its own; fails for one whose data
// lives only in the external file, since dropping the keys would leave it empty.
Status fixExternalStreamKeys(Object stream, Repairs& repairs);

// Removes the entries of the catalog's /Perms other than UR3 and DocMDP.
void fixPermissions(Object catalog, Repairs& repairs);

} // namespace nuvra::fixer::conformance
