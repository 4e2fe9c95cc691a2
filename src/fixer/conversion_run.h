#pragma once
// What one conversion learns about its document on the way through the stages, for the stages
// that come later. The options say what was asked; this record says what was found.

#include <cstdint>
#include <limits>

#include "fixer/content/facts.h"

namespace nuvra::fixer {

struct ConversionRun {
    // The document information's Creator names the Skia/PDF generator (set by the pre-flight
    // stage, never cleared): the accessibility repairs then mark untagged page content as
    // artifacts. A caller may set it beforehand to take that path whatever the Creator says.
    bool skiaGenerated = false;
    // The first object number the conversion itself may add, noted after the stream repair:
    // font programs numbered from here on were embedded by this conversion (subsetting changes
    // only those). Until noted, no object counts as added.
    int firstNewObject = std::numeric_limits<int>::max();
    // What is known about the document's content streams, so that a stage with nothing to do in
    // a stream does not decode it again.
    ContentFactsCache contentFacts;
};

} // namespace nuvra::fixer
