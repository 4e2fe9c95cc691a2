#pragma once
// DeviceCMYK under an sRGB output intent: every resource dictionary whose content, images,
// shadings, patterns or groups use DeviceCMYK receives a DefaultCMYK ICC-based colour space, which
// gives those colours a device-independent meaning without recolouring anything.

#include "fixer/pdf_document.h"

namespace nuvra::fixer::colour {

// Installs /DefaultCMYK [/ICCBased <built-in CMYK profile>] (one shared profile stream) in the
// ColorSpace resources of every page, form XObject and tiling pattern that uses DeviceCMYK. An
// existing ICC-based DefaultCMYK is kept. Returns how many resource dictionaries received it.
Result<int> installDefaultCmyk(PdfDocument &doc);

} // namespace nuvra::fixer::colour
