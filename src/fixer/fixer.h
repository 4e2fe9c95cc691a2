#pragma once
#include <string>

#include "fixer/conversion_options.h"
#include "util/error.h"

namespace nuvra::fixer {

// Converts one PDF file into a PDF/A-2 file. Returns an error whose message nests the failing
// step's context ("error processing fonts: ..."). Never deletes a file; writes nothing at
// `outputPath` unless every stage succeeded and the paths differ.
Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               ConversionOptions options);

} // namespace nuvra::fixer
