#pragma once
// The conversion of FixPDFA on bytes held in memory: parse, every stage in the pipeline's order
// with the pipeline's error wrapping, then serialisation. Shared by the fuzz target and the test
// that replays the inputs the fuzzer found.

#include <string>

#include "fixer/cleanup.h"
#include "fixer/conversion_options.h"
#include "fixer/fonts.h"
#include "fixer/images.h"
#include "fixer/metadata.h"
#include "fixer/pdf_document.h"
#include "fixer/preflight.h"
#include "fixer/uafix.h"
#include "util/error.h"

namespace nuvra::fuzzing {

inline Result<std::string> convertInMemory(std::string bytes, fixer::ConversionOptions options) {
    using namespace nuvra::fixer;
    auto parsed = PdfDocument::parseMemory("input", std::move(bytes));
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;
    if (auto r = validatePDF(doc, options); !r) return fail("initial validation failed", r.error());
    if (auto r = processFonts(doc, options); !r) return fail("error processing fonts", r.error());
    if (auto r = processImagesAndColors(doc, options); !r)
        return fail("error processing images and colors", r.error());
    if (auto r = processMetadata(doc, options); !r)
        return fail("error inserting metadata", r.error());
    if (auto r = processAnnotations(doc, options); !r)
        return fail("error cleaning annotations", r.error());
    if (options.ApplyPDFUA) (void)fixArtifacts(doc, options.MaxDepth, options.SkiaGenerated);
    if (options.Optimize) (void)doc.optimize();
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
