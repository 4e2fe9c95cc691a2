#pragma once
// Optional content configurations of a PDF/A file each have a name of their own, no automatic
// state changes (AS), and an Order, when they have one, that lists every group.

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::conformance {

// Names each configuration without a name, or with the name of an earlier one, uniquely; removes
// AS; appends to each Order the groups it leaves out. The groups' visibility is unchanged.
void fixOptionalContent(Object catalog, Repairs& repairs);

} // namespace nuvra::fixer::conformance
