#pragma once
// Inline images (BI ... ID ... EI in content streams) ask for no interpolation, as PDF/A wants.

#include "fixer/content/facts.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Rewrites the content of every page and form XObject whose inline images set /I (Interpolate)
// true, writing false in its place; everything else in the content keeps its bytes. Returns how
// many content streams were rewritten.
Result<int> fixInlineImages(PdfDocument& doc, ContentFactsCache& facts);

} // namespace nuvra::fixer
