#pragma once
// Composite (Type0) fonts made to agree with their CMap: the CMap named by a name object (a
// string "Identity-H" becomes the name), and the descendant's /CIDSystemInfo complete (any
// collection goes under the Identity CMaps; Adobe-Identity-0 when it is missing) and, under an
// embedded CMap, the CMap's collection at the CMap's supplement or an earlier one.

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// Mends `type0` in place and logs each repair. Fails, naming the font, when its CMap is a name
// given as a string other than Identity-H or Identity-V (its codes cannot be read then).
Status agreeCompositeFont(PdfDocument& doc, Object type0);

} // namespace nuvra::fixer::fonts
