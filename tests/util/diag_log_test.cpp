/*
 * Checks the text of diagnostic lines in two steps. The formatter is called with a fixed time,
 * file and line number, so whole lines can be compared. The logging macros are then run with
 * stdout captured, and since their time is the current one, only the part after the time stamp is
 * compared exactly.
 */
#include "util/diag_log.h"

#include <gtest/gtest.h>

namespace nuvra::util {
namespace {

// The tm fields have their own bases: years count from 1900 and months from 0, so month 2 prints
// as 03.
std::tm sampleTime() {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

TEST(DiagLog, LineCarriesDateTimeLastPathElementAndOneLineEnd) {
    struct Case {
        const char* file;
        const char* message;
        const char* expected;
    } cases[] = {
        {"/src/nuvra/main.cpp", "hello", "2025/03/01 04:05:09 main.cpp:123: hello\n"},
        {"C:\\src\\ui\\app.cpp", "already ended\n", "2025/03/01 04:05:09 app.cpp:123: already ended\n"},
        {"plain.cpp", "", "2025/03/01 04:05:09 plain.cpp:123: \n"},
        // Text from a file cannot forge a line of its own.
        {"a.cpp", "font F\n2025/03/01 fake.cpp:1: forged\n",
         "2025/03/01 04:05:09 a.cpp:123: font F\\n2025/03/01 fake.cpp:1: forged\n"},
        {"a.cpp", "bell\a tab\t cr\r del\x7f", "2025/03/01 04:05:09 a.cpp:123: bell\\x07 tab\\t cr\\r del\\x7f\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDiagLine(sampleTime(), c.file, 123, c.message), c.expected);
}

TEST(DiagLog, MacrosStampTheCallersPositionAndJoinValuesWithBlanks) {
    ::testing::internal::CaptureStdout();
    // Both macro calls must stay on the two source lines right after this one, since the expected
    // positions are line and line + 1.
    const int line = __LINE__ + 1;
    diagLog("Avvio:", "v1.3.1-dev", 42, true);
    diagLogf("%s=%d", "count", 7);
    std::string out = ::testing::internal::GetCapturedStdout();
    const std::string first = "diag_log_test.cpp:" + std::to_string(line) + ": Avvio: v1.3.1-dev 42 true\n";
    const std::string second = "diag_log_test.cpp:" + std::to_string(line + 1) + ": count=7\n";
    auto firstEnd = out.find('\n');
    // Has to stop the test here: the offsets below are computed from firstEnd and mean nothing
    // without a line end.
    ASSERT_NE(firstEnd, std::string::npos);
    // "YYYY/MM/DD HH:MM:SS " is 20 characters.
    EXPECT_EQ(out.substr(20, firstEnd + 1 - 20), first);
    EXPECT_EQ(out.substr(firstEnd + 1 + 20), second);
    EXPECT_EQ(out[4], '/');
    EXPECT_EQ(out[13], ':');
}

} // namespace
} // namespace nuvra::util
