#pragma once
// The engine's in-memory conversion and the settings each fuzz input is converted with. Shared by
// the fuzz target and the test that replays the inputs the fuzzer found.

#include <string>

#include "fixer/conversion_options.h"
#include "fixer/fixer.h"
#include "util/error.h"

namespace nuvra::fuzzing {

using fixer::convertInMemory;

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
