#pragma once
// Re-expresses a page in a larger user unit: every coordinate of the page divided by a factor and
// its UserUnit multiplied by it, so that the page keeps its physical size and its look while its
// numbers shrink. Used for pages larger than page boxes may measure.

#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

// The page's UserUnit (a positive number), or 1 when it has none or an unusable one.
double userUnit(Object page);

// Draws the page's content `1 / factor` as large (it is wrapped in a scaling), gives the patterns
// its content paints with (which live in the page's default space, not in the scaled one) the
// same scaling on a copy of its own, divides the geometry of its annotations by `factor` and
// multiplies its UserUnit by `factor`. The page's boxes are the caller's: it writes them divided
// by `factor`. Destinations that point into the page keep their coordinates (viewers only use
// them to scroll).
Status scalePage(PdfDocument& doc, Object page, double factor);

} // namespace nuvra::fixer::conformance
