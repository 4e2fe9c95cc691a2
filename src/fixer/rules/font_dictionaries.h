#pragma once
// Where the font checks find fonts: every object typed /Font, and every entry of a /Font
// resource dictionary (typed or not), each once.

#include <vector>

#include "fixer/rules/check_context.h"

namespace nuvra::fixer::rules {

struct FontEntry {
    Object font;    // the font dictionary
    int object = 0; // its object number, or that of the object holding it directly
};

// Type 0 fonts come with their descendants (checked through them); a CIDFont is listed only when
// typed /Font, like every other font.
std::vector<FontEntry> fontDictionaries(CheckContext& context);

} // namespace nuvra::fixer::rules
