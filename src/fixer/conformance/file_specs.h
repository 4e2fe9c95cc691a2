#pragma once
// A file specification that embeds a file names it twice in a PDF/A file: F (the byte string a
// file system uses) and UF (the Unicode text string).

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::conformance {

// Gives a file specification with embedded files the name it lacks, copied from the other one;
// one with neither gets none (there is no name to copy).
void fixEmbeddedFileNames(Object dict, Repairs& repairs);

} // namespace nuvra::fixer::conformance
