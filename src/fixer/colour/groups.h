#pragma once
// Group dictionaries (transparency groups of pages and form XObjects) name their type.

#include "fixer/pdf/document.h"

namespace nuvra::fixer::colour {

// Sets /Type /Group in every page or form XObject group dictionary that has no Type, as
// validators expect. Returns how many were completed.
Result<int> nameGroupTypes(PdfDocument& doc);

} // namespace nuvra::fixer::colour
