#pragma once
#include <cstdint>
#include <string>

namespace nuvra::fixer {

// Settings of one conversion, passed by value from a front end to FixPDFA and on to every stage.
struct ConversionOptions {
    std::string Title;       // written into XMP and Info; empty means none
    std::string Author;      // written into XMP and Info; empty means none
    std::string Conformance; // "b", "u" or "a" from the front ends; other texts pass unchanged
    bool ApplyPDFUA = false; // also run the accessibility repairs
    bool Optimize = false;   // run the structure optimisation before writing
    int64_t MaxDepth = 100;  // deepest page-tree / structure-tree level accepted
    bool SkiaGenerated = false; // set by the pre-flight checks when Info/Creator names Skia/PDF
    bool SubsetFonts = false;   // embed only the used glyphs of the fonts the conversion embeds
};

} // namespace nuvra::fixer
