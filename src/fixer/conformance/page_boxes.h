#pragma once
// Page boundaries of a PDF/A-2 file measure from 3 to 14,400 units each way.

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"
#include "fixer/rules/graphics_rules.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

using rules::kMaxPageExtent;
using rules::kMinPageExtent;

// Checks the boxes a page shows: its own media and crop boxes or those it inherits (its own entry
// wins), and its bleed, trim and art boxes. A media box larger than the limit is expressed in a
// larger UserUnit (the page scaled, see page_scale.h) when that brings both of its sides within
// range; one that stays out of range is an error. Readers clip every other box to the media box,
// so a crop, bleed, trim or art box is replaced by that clipped box; a bleed, trim or art box that
// is still out of range is removed (they do not change what is shown), a crop box is an error.
// Boxes the page inherits and that had to change are written into the page itself.
Status fixPageBoxes(PdfDocument& doc, Object page, Repairs& repairs);

// Removes the out-of-range boxes of a page-tree node. Run after fixPageBoxes has seen every page
// of the tree: a page that inherited such a box then holds its own, so no page uses the node's.
void dropNodeBoxes(Object node, Repairs& repairs);

} // namespace nuvra::fixer::conformance
