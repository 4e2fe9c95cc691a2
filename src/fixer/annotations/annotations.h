#pragma once
// Annotation stage: removes the interactive form and forbidden annotation kinds, makes the
// remaining annotations visible and printable, and gives every page a transparency group.

#include <cstdint>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/forms/form_context.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 5. A broken page tree ends the conversion; a broken annotation list on one page
// only costs a warning.
Status processAnnotations(PdfDocument& doc, const ConversionOptions& options,
                          ConversionRun& run);

// Walks the page tree below the catalog's Pages.
Status processPages(PdfDocument& doc, Object catalog, int64_t maxDepth);
Status processPages(PdfDocument& doc, Object catalog, int64_t maxDepth,
                    const forms::FormContext& form);

// Walks one page-tree node at `depth` (0 for the root); nodes deeper than `maxDepth` end the walk
// with "page tree too deep ...", which is also how reference loops among Kids end.
Status traversePages(PdfDocument& doc, Object node, int64_t depth, int64_t maxDepth);
Status traversePages(PdfDocument& doc, Object node, int64_t depth, int64_t maxDepth,
                     const forms::FormContext& form);

// Draws the page's visible form fields into its content (fonts and defaults from `form`), drops
// widgets, kinds an archival file may not hold and unusable entries, forces the others visible
// and printable, trims their appearance dictionaries to N and draws a missing N.
Status cleanupPageAnnotations(PdfDocument& doc, Object page);
Status cleanupPageAnnotations(PdfDocument& doc, Object page, const forms::FormContext& form);

// Gives a page without Group a DeviceRGB transparency group.
void ensureTransparencyGroup(PdfDocument& doc, Object page);

// Annotation flags after the repair: Print set; Invisible, Hidden, NoView and ToggleNoView
// cleared.
int64_t repairedAnnotationFlags(int64_t oldFlags);

} // namespace nuvra::fixer
