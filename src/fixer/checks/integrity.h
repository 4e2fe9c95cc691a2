#pragma once
// Damage the parser could not mend must not cost the reader a page or a font: before any stage
// runs, the page tree and the fonts its pages use are checked for objects that the file holds
// but that could not be read (the library reads them as null, and every later stage would
// simply skip them).

#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer {

// Fails naming the first unreadable page-tree node, page, resource dictionary or font. The walk
// goes no deeper than `maxDepth` and does not follow a node back into its own ancestors.
Status checkDocumentIntegrity(PdfDocument& doc, long long maxDepth);

} // namespace nuvra::fixer
