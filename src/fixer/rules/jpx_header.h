#pragma once
// The facts of JPEG 2000 image data that PDF/A-2 constrains, read from its header alone: the
// JP2 boxes (ihdr, bpcc, colr, cdef) or, for a bare codestream, its SIZ marker segment.

#include <optional>
#include <string_view>
#include <vector>

namespace nuvra::fixer::rules {

struct JpxColourBox {
    int method = 0;       // METH: 1 enumerated, 2 restricted ICC, 3 any ICC, ...
    int approximation = 0; // APPROX
    long long enumeratedSpace = -1; // EnumCS when method is 1
};

struct JpxHeader {
    int components = 0;      // components of the image (NC, Csiz)
    int colourChannels = 0;  // components that carry colour (a cdef box can mark others opacity)
    bool sameDepth = true;   // every component has the same bit depth
    int depth = 0;           // that depth in bits (1..38 allowed), when sameDepth
    std::vector<JpxColourBox> colourBoxes;
};

// The header of `data` (a JP2 file or a bare codestream), or nothing when it cannot be read.
std::optional<JpxHeader> readJpxHeader(std::string_view data);

} // namespace nuvra::fixer::rules
