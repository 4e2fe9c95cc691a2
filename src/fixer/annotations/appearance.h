#pragma once
// Normal appearances for annotations that lack one, drawn from the annotation's own entries.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::annotations {

// A number as content-stream text: at most four decimals, no trailing zeros ("1.5", "-2", "0").
std::string pdfNumber(double value);

// The colour operator for a colour array of 1 (gray), 3 (RGB) or 4 (CMYK, drawn as RGB so that no
// device CMYK reaches the page) numbers: "0 0 1 RG" when stroking, "0 0 1 rg" when filling. "" for
// an empty array or anything else.
std::string colourOperator(Object colour, bool stroke);

// The content of the appearance drawn for `annot` of kind `subtype`, in default user space (the
// appearance's bounding box is the annotation's rectangle): Square, Circle, Line, Polygon,
// PolyLine, Ink and the text markups are drawn from their geometry, colours and border width, a
// note (Text) as a plain note icon; every other kind gets an empty appearance. `needsMultiply` is set when the drawing uses the
// graphics state /GSm (a multiply blend, so a highlight does not hide the text under it).
std::string drawAppearance(Object annot, const std::string& subtype, bool& needsMultiply);

// Makes sure `annot` (kept, of kind `subtype`) has a normal appearance stream: popups and links
// need none; a state dictionary under N is replaced by the stream its AS names (or its first
// stream); a missing one is drawn. True when the annotation changed.
Result<bool> ensureNormalAppearance(PdfDocument& doc, Object annot, const std::string& subtype);

} // namespace nuvra::fixer::annotations
