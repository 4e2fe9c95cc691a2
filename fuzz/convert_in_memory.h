#pragma once
// The engine's in-memory conversion and the settings each fuzz input is converted with. Shared by
// the fuzz target and the test that replays the inputs the fuzzer found.

#include <string>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/fixer.h"
#include "util/error.h"

namespace nuvra::fuzzing {

using fixer::convertInMemory;

// How an input is converted: the options, and whether the run takes the document as made by
// Skia/PDF whatever its Creator says (so that the artifact marking meets every input).
struct InputSetting {
    fixer::ConversionOptions options;
    bool skiaGenerated = false;
};

// The setting an input is converted with: chosen by its size so that every input always meets
// the same code and a finding replays exactly.
inline InputSetting settingForInput(size_t size) {
    InputSetting setting;
    fixer::ConversionOptions& options = setting.options;
    switch (size % 4) {
    case 0: options.Level = fixer::rules::Level::B; break;
    case 1: options.Level = fixer::rules::Level::U; options.ApplyPDFUA = true; break;
    case 2:
        options.Level = fixer::rules::Level::A;
        options.ApplyPDFUA = true;
        setting.skiaGenerated = true;
        break;
    default: options.Level = fixer::rules::Level::B; options.Optimize = true; break;
    }
    return setting;
}

// Converts `bytes` with the setting of its size.
inline Result<std::string> convertInput(std::string bytes) {
    const InputSetting setting = settingForInput(bytes.size());
    fixer::ConversionRun run;
    run.skiaGenerated = setting.skiaGenerated;
    return convertInMemory(std::move(bytes), setting.options, std::move(run));
}

} // namespace nuvra::fuzzing
