/*
 * Gives tests the log of the annotation stage, taken from captured standard output, and the
 * decoded text of streams.
 */
#include "support/annotation_stage.h"

#include <gtest/gtest.h>

#include "fixer/annotations/annotations.h"

namespace nuvra::testing {

std::string runAnnotationStage(fixer::PdfDocument& doc) {
    fixer::ConversionOptions options;
    fixer::ConversionRun run;
    ::testing::internal::CaptureStdout();
    auto r = fixer::processAnnotations(doc, options, run);
    // The capture ends before the check, so that a failure message is printed and does not end up
    // in the log.
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return log;
}

std::string decodedStream(fixer::PdfDocument& doc, fixer::Object stream) {
    auto data = doc.decodeStream(stream);
    return data ? *data : "(undecodable)";
}

} // namespace nuvra::testing
