#pragma once
// The conversion of FixPDFA on bytes held in memory: parse, every stage in the pipeline's order
// with the pipeline's error wrapping, then serialisation. Shared by the fuzz target and the test
// that replays the inputs the fuzzer found.

#include <string>

#include "fixer/checks/integrity.h"
#include "fixer/conversion_options.h"
#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fuzzing {

inline Result<std::string> convertInMemory(std::string bytes, fixer::ConversionOptions options) {
    using namespace nuvra::fixer;
    auto parsed = PdfDocument::parseMemory("input", std::move(bytes));
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;
    if (auto r = checkDocumentIntegrity(doc, options.MaxDepth); !r)
        return fail("error reading PDF context", r.error());
    if (auto r = runStages(doc, options); !r) return std::unexpected(r.error());
    auto written = doc.writeToMemory();
    if (!written) return fail("error writing PDF", written.error());
    return written;
}

// The settings an input is converted with: chosen by its size so that every input always meets
// the same code and a finding replays exactly.
inline fixer::ConversionOptions optionsForInput(size_t size) {
    fixer::ConversionOptions options;
    switch (size % 4) {
    case 0: options.Conformance = "b"; break;
    case 1: options.Conformance = "u"; options.ApplyPDFUA = true; break;
    case 2: options.Conformance = "a"; options.ApplyPDFUA = true; options.SkiaGenerated = true; break;
    default: options.Conformance = "b"; options.Optimize = true; break;
    }
    return options;
}

} // namespace nuvra::fuzzing
