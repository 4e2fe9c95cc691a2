#pragma once
// The PDF/A output intent of a document (OutputIntents entry with S GTS_PDFA1 and a profile),
// which decides where device colour spaces may be used.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

struct PdfaOutputIntent {
    bool present = false;
    // The profile's colour space signature ("RGB ", "CMYK", "GRAY"), empty when unreadable.
    std::string colourSpace;
};

PdfaOutputIntent readPdfaOutputIntent(PdfDocument& doc);

} // namespace nuvra::fixer::rules
