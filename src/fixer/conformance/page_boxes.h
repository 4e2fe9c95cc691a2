#pragma once
// Page boundaries of a PDF/A-2 file measure from 3 to 14,400 units each way.

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

inline constexpr double kMinPageExtent = 3;
inline constexpr double kMaxPageExtent = 14400;

// Checks the boxes of a page or page-tree node. Readers clip every other box to the media box, so
// a crop, bleed, trim or art box is replaced by that clipped box; a bleed, trim or art box that
// is still out of range is removed (they do not change what is shown). A media box, or a crop box
// clipped to it, out of range cannot be repaired without changing the page: an error.
Status fixPageBoxes(Object dict, Repairs& repairs);

} // namespace nuvra::fixer::conformance
