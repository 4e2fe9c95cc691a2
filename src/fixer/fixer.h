#pragma once
#include <string>

#include "fixer/rules/rule.h"

#include "fixer/conversion_options.h"
#include "util/error.h"

namespace nuvra::fixer {

class PdfDocument;

// The level a conversion's output is checked against: B for any text but "u" and "a".
rules::Level checkedLevel(const ConversionOptions& options);

// Runs every stage on a parsed document in the pipeline's order (pre-flight, fonts, images,
// metadata, annotations; then, as asked, accessibility fixes and optimisation, which only warn),
// with the pipeline's error wrapping. FixPDFA and the in-memory conversion share it.
Status runStages(PdfDocument& doc, ConversionOptions& options);

// Converts a PDF held in memory with the steps of FixPDFA (the integrity check, every stage, the
// writer and the PDF/A-2 check of the result) and returns the output's bytes (tests, fuzzing).
Result<std::string> convertInMemory(std::string bytes, ConversionOptions options);

// Converts one PDF file into a PDF/A-2 file. Returns an error whose message nests the failing
// step's context ("error processing fonts: ..."). Never deletes a file; writes nothing at
// `outputPath` unless every stage succeeded and the paths differ.
Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               ConversionOptions options);

} // namespace nuvra::fixer
