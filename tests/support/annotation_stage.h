#pragma once
// Runs the annotation stage on a parsed document for the annotation, form and action tests.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::testing {

// Runs the stage with default options; a failure is reported as a test failure. Returns the log.
std::string runAnnotationStage(fixer::PdfDocument& doc);

// The decoded data of a stream, or "(undecodable)".
std::string decodedStream(fixer::PdfDocument& doc, fixer::Object stream);

} // namespace nuvra::testing
