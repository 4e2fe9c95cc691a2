#pragma once
#include <cstdint>
#include <string>

#include "fixer/rules/rule.h"

namespace nuvra::fixer {

// What the user asked of one conversion, passed from a front end to FixPDFA and on to every
// stage, which only read it. What a conversion learns on its way is kept in ConversionRun.
struct ConversionOptions {
    std::string Title;                      // written into XMP and Info; empty means none
    std::string Author;                     // written into XMP and Info; empty means none
    rules::Level Level = rules::Level::B;   // the PDF/A-2 level converted to and checked against
    bool ApplyPDFUA = false;                // also run the accessibility repairs
    bool Optimize = false;                  // run the structure optimisation before writing
    int64_t MaxDepth = 100;                 // deepest page-tree / structure-tree level accepted
    bool SubsetFonts = false; // embed only the used glyphs of the fonts the conversion embeds
};

} // namespace nuvra::fixer
