#pragma once
// Rewrites a damaged content stream as viewers read it: every operation whose operands and
// operator parse is kept, the rest is dropped. Inline images compressed with LZW, which PDF/A
// forbids, are compressed with Flate instead.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace nuvra::fixer::streams {

struct ContentSalvage {
    // The content written anew; meaningful only when `changed`.
    std::string content;
    bool changed = false;
    // Operations dropped because they do not parse, and what the first of them was.
    int droppedOperations = 0;
    std::string firstProblem;
    // Inline images moved from LZW to Flate.
    int reencodedImages = 0;
};

// Reads `content` operation by operation. A name with a stray "#" is read as viewers read it (the
// "#" taken literally); an operation holding a token that does not parse (a string or array left
// open, a name holding a NUL byte, a stray delimiter), operands without an operator at the end
// and an inline image cut short by the end of the data are dropped. Inline image data decodes to
// at most `maxInlineBytes` in all; more is an error. With `continued` (the content goes on in the
// next stream of a page), operands at the end are kept for the operator that follows there.
Result<ContentSalvage> salvageContent(std::string_view content, std::size_t maxInlineBytes,
                                      bool continued = false);

} // namespace nuvra::fixer::streams
