#pragma once
// Re-expresses a page in a larger user unit: every coordinate of the page divided by a factor and
// its UserUnit multiplied by it, so that the page keeps its physical size and its look while its
// numbers shrink. Used for pages larger than page boxes may measure.

#include <map>

#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

// The page's UserUnit (a positive number), or 1 when it has none or an unusable one.
double userUnit(Object page);

// Draws the page's content `1 / factor` as large (it is wrapped in a scaling), gives the patterns
// its content paints with (which live in the page's default space, not in the scaled one) the
// same scaling on a copy of its own, divides the geometry of its annotations by `factor` and
// multiplies its UserUnit by `factor`. The page's boxes are the caller's: it writes them divided
// by `factor`; so are the destinations that point into the page (scaleDestinations).
Status scalePage(PdfDocument& doc, Object page, double factor);

// Divides the coordinates of every explicit destination that points into a rescaled page (link
// annotations, actions, outline items, named destinations: [page /XYZ left top zoom], /FitH,
// /FitV, /FitR, /FitBH, /FitBV) by that page's factor, so that a link still shows the place it
// showed. `factors` maps each rescaled page to its factor.
void scaleDestinations(PdfDocument& doc, const std::map<QPDFObjGen, double>& factors);

} // namespace nuvra::fixer::conformance
