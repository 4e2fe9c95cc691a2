// Replays every input the fuzzers once broke the conversion or the check with (fuzz/regressions):
// each must end in an error value or a valid file, and the check of it in an error value or a
// report, in process, so that a crash or a sanitizer report fails this test.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "../../fuzz/convert_in_memory.h"
#include "fixer/rules/check.h"
#include "support/pdf_fixtures.h"

namespace {

TEST(FuzzRegressions, EveryFindingEndsInAnErrorOrAValidFile) {
    const std::filesystem::path folder =
        std::filesystem::path(NUVRA_SOURCE_DIR) / "fuzz" / "regressions";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::string bytes = nuvra::testing::readFile(entry.path());
        auto report = nuvra::fixer::rules::checkBytes(bytes, nuvra::fixer::rules::Level::A);
        if (!report) {
            EXPECT_FALSE(report.error().message().empty());
        }
        auto out = nuvra::fuzzing::convertInput(std::move(bytes));
        if (out) {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            EXPECT_NO_THROW(pdf.processMemoryFile("out", out->data(), out->size()));
        } else {
            EXPECT_FALSE(out.error().message().empty());
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no findings in " << folder;
}

} // namespace
