/*
 * Checks the JSON receipt written beside an output file, from the helpers up to the finished
 * bytes. Tests of the whole receipt pass a fixed instant where the text matters and set TZ for
 * their duration where the offset matters, then compare the file as one string. The helpers for
 * time stamps, last path elements and JSON escaping are also called directly with edge cases. The
 * last test joins both sides: odd file names must give JSON that a parser accepts, and a failed
 * write must leave the folder as it was.
 */
#include "util/receipt.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pdf_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/file_size_limit.h"
#endif

namespace nuvra::util {
namespace {

using nuvra::testing::readFile;
using nuvra::testing::TempDir;

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    // The old value is copied into a string before TZ is set, because the pointer from getenv may
    // not survive a change to the environment.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        set(tz);
    }
    // Passing nullptr removes TZ again when it was unset before, which is not the same as leaving
    // it empty.
    ~ScopedTimeZone() { set(m_old ? m_old->c_str() : nullptr); }

private:
    // Sets TZ (removes it for nullptr) and has the C library read it again.
    static void set(const char* tz) {
#ifdef _WIN32
        ::_putenv_s("TZ", tz ? tz : ""); // an empty value removes the variable
        ::_tzset();
#else
        // The 1 asks setenv to replace an existing value; with 0 an already set TZ would win and
        // the expected offsets would depend on the machine.
        if (tz) ::setenv("TZ", tz, 1);
        else ::unsetenv("TZ");
        ::tzset();
#endif
    }

    std::optional<std::string> m_old;
};

// 2025-03-01T13:05:09Z
const auto kWhen = std::chrono::system_clock::from_time_t(1740834309);

TEST(Receipt, ExactBytesWithLocalOffset) {
    TempDir dir;
    // POSIX zone strings count hours west of UTC as positive, so "CET-1" lies one hour east:
    // 13:05:09Z becomes 14:05:09+01:00.
    ScopedTimeZone tz("CET-1");
    const auto output = dir.file("report.pdf.pdfa.pdf").string();
    ASSERT_TRUE(GenerateLogReceipt("/in/report.pdf", output, "SUCCESS", "B", false, kWhen));
    // The comparison fixes key order, two-blank indentation and the absence of a line end after
    // the closing brace.
    EXPECT_EQ(readFile(output + ".receipt.json"),
              "{\n"
              "  \"timestamp\": \"2025-03-01T14:05:09+01:00\",\n"
              "  \"input_file\": \"report.pdf\",\n"
              "  \"output_file\": \"report.pdf.pdfa.pdf\",\n"
              "  \"status\": \"SUCCESS\",\n"
              "  \"pdfa_level\": \"B\",\n"
              "  \"pdfua_applied\": false,\n"
              "  \"software\": \"Nuvra PDF Fix (Orvane)\"\n"
              "}");
}

TEST(Receipt, EscapesHtmlCharactersQuotesAndControlsAndOverwrites) {
    TempDir dir;
    ScopedTimeZone tz("UTC0");
    const auto output = dir.file("out.pdf").string();
    // The old file is longer than the new receipt, so leftover x bytes would show if the new text
    // were laid over it without cutting the file.
    nuvra::testing::writeFile(output + ".receipt.json", std::string(500, 'x'));
    // The input path uses backslashes on purpose: the name is cut after the last one on any
    // platform, giving "R&D <v2>.pdf" before escaping.
    ASSERT_TRUE(GenerateLogReceipt("C:\\dati\\R&D <v2>.pdf", output,
                                   "ERROR: initial validation failed: \"x\"\n", "a", true, kWhen));
    EXPECT_EQ(readFile(output + ".receipt.json"),
              "{\n"
              "  \"timestamp\": \"2025-03-01T13:05:09Z\",\n"
              "  \"input_file\": \"R\\u0026D \\u003cv2\\u003e.pdf\",\n"
              "  \"output_file\": \"out.pdf\",\n"
              "  \"status\": \"ERROR: initial validation failed: \\\"x\\\"\\n\",\n"
              "  \"pdfa_level\": \"a\",\n"
              "  \"pdfua_applied\": true,\n"
              "  \"software\": \"Nuvra PDF Fix (Orvane)\"\n"
              "}");
}

TEST(Receipt, FileModeAndWriteFailure) {
    TempDir dir;
    const auto output = dir.file("a.pdf").string();
#ifdef _WIN32
    // Windows files have no permission bits.
    ASSERT_TRUE(GenerateLogReceipt("a.pdf", output, "SUCCESS", "B", false));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("a.pdf.receipt.json")));
#else
    // With the umask cleared, the mode found below is the one the receipt code asked for. It is
    // restored before the asserts so that a failure cannot carry it into later tests.
    mode_t old = ::umask(0);
    auto r = GenerateLogReceipt("a.pdf", output, "SUCCESS", "B", false);
    ::umask(old);
    ASSERT_TRUE(r);
    struct stat info {};
    ASSERT_EQ(::stat((output + ".receipt.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
#endif
    // The folder "missing" does not exist and is not created for the receipt, so the call fails.
    EXPECT_FALSE(GenerateLogReceipt("a.pdf", dir.file("missing/a.pdf").string(), "SUCCESS", "B",
                                    false));
}

TEST(Receipt, Rfc3339Offsets) {
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    // The offset is only printed, never added to the clock fields: the hour stays 14 in all four
    // results. Zero is written as Z.
    EXPECT_EQ(formatRfc3339(t, 0), "2025-03-01T14:05:09Z");
    EXPECT_EQ(formatRfc3339(t, 3600), "2025-03-01T14:05:09+01:00");
    // The sign belongs to the offset as a whole: -12600 seconds is 3 hours 30 minutes behind UTC
    // and prints as -03:30, with no second minus on the minutes.
    EXPECT_EQ(formatRfc3339(t, -(3 * 3600 + 30 * 60)), "2025-03-01T14:05:09-03:30");
    EXPECT_EQ(formatRfc3339(t, 5 * 3600 + 45 * 60), "2025-03-01T14:05:09+05:45");
}

TEST(Receipt, LastElementOfPaths) {
    // Trailing separators are dropped before the last element is taken, so "/a/b/" gives "b". An
    // empty path gives "." and a bare root stays "/".
    std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"}, {"/a/b/report.pdf", "report.pdf"},
        {"C:\\dati\\a.pdf", "a.pdf"}, {"mixed/dir\\a.pdf", "a.pdf"},
        {"", "."},                    {"/a/b/", "b"},
        {"/", "/"},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(lastElement(path), expected) << path;
}

TEST(Receipt, JsonEscapeKeepsNonAsciiAndEscapesControls) {
    EXPECT_EQ(jsonEscape("qualità \"x\" \\ \x01\x1f\t <&>"),
              "qualità \\\"x\\\" \\\\ \\u0001\\u001f\\t <&>");
    EXPECT_EQ(jsonEscape("<&>", true), "\\u003c\\u0026\\u003e");
}

// File names need not be UTF-8; the JSON made from them always is: each byte outside a valid
// sequence becomes U+FFFD, valid sequences (up to four bytes) pass unchanged.
TEST(Receipt, JsonEscapeReplacesBytesThatAreNotUtf8) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"caf\xe9.pdf", "caf\\ufffd.pdf"},             // Latin-1
        {"\xff\xfe", "\\ufffd\\ufffd"},
        {"\xc3", "\\ufffd"},                              // cut short at the end
        {"\xc3(", "\\ufffd("},                            // bad continuation
        {"\xc0\xaf", "\\ufffd\\ufffd"},                  // overlong slash
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},        // surrogate
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"}, // past U+10FFFF
        {"\xe2\x82\xac \xf0\x9f\x93\x84", "\xe2\x82\xac \xf0\x9f\x93\x84"}, // euro, emoji
    };
    for (const auto& c : cases) EXPECT_EQ(jsonEscape(c.text), c.expected) << c.text;
}

TEST(Receipt, AnyFileNameGivesValidJsonAndAFailedWriteLeavesNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names are UTF-16 (never bytes outside UTF-8, never a line "
                    "break), and the full disk is made with setrlimit";
#else
    TempDir dir;
    // The byte 0xE9 and the line break stay in the name on disk; only the JSON text is altered, so
    // the receipt is opened under the raw name.
    const auto output = dir.file("out\xe9\n.pdf").string();
    ASSERT_TRUE(GenerateLogReceipt("in\xff\x01.pdf", output, "SUCCESS", "B", false, kWhen));
    auto receipt = nlohmann::json::parse(readFile(output + ".receipt.json"));
    EXPECT_EQ(receipt["input_file"], "in\xef\xbf\xbd\x01.pdf");
    EXPECT_EQ(receipt["output_file"], "out\xef\xbf\xbd\n.pdf");

    // A full disk: the write fails and neither a partial receipt nor a temporary file is left;
    // an earlier receipt stays as it was.
    const auto other = dir.file("b.pdf").string();
    nuvra::testing::writeFile(other + ".receipt.json", "earlier");
    // 100 bytes is less than a full receipt needs, so the write breaks off partway. The lambda
    // turns the result into text so that the message can be checked after the limited run.
    std::string message = nuvra::testing::runWithFileSizeLimit(100, [&] {
        auto r = GenerateLogReceipt("a.pdf", other, "SUCCESS", "B", false, kWhen);
        return r ? std::string("success") : r.error().message();
    });
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message.rfind("write ", 0), 0u) << message;
    EXPECT_EQ(readFile(other + ".receipt.json"), "earlier");
    // The two entries are the receipt from the first half and the "earlier" one. The PDF files
    // themselves were never created, so a third entry would be a leftover.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
#endif
}

} // namespace
} // namespace nuvra::util
