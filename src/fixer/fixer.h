#pragma once
#include <string>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "util/error.h"

namespace nuvra::fixer {

class PdfDocument;

// Runs every stage on a parsed document in the pipeline's order (pre-flight, stream repair, fonts,
// images, metadata, annotations, DeviceCMYK, the remaining PDF/A rules; then, as asked,
// accessibility fixes, font subsetting and optimisation, which never fail the conversion), with
// the pipeline's error wrapping. What the stages learn is kept in `run`.
Status runStages(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

// Converts a PDF held in memory with the steps of FixPDFA (the integrity check, every stage, the
// writer and the PDF/A-2 check of the result) and returns the output's bytes (tests, fuzzing).
// `run` may hold what the conversion is to take as already learned (see ConversionRun).
Result<std::string> convertInMemory(std::string bytes, const ConversionOptions& options,
                                    ConversionRun run = {});

// Converts one PDF file into a PDF/A-2 file. Returns an error whose message nests the failing
// step's context ("error processing fonts: ..."). Never deletes a file; writes nothing at
// `outputPath` unless every stage succeeded and the paths differ.
Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               const ConversionOptions& options);

} // namespace nuvra::fixer
