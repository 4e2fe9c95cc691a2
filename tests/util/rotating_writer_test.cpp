/*
 * Checks a log writer that appends lines to one file and, when a size limit would be passed,
 * renames that file with a time stamp and starts afresh. Rotated files are compressed and thinned
 * out by a clean-up that runs apart from the write, so tests call waitForCleanup before they look
 * at its results. Clocks are injected where file names or ages must be predictable. The last test
 * uses the real clock and several threads, then rebuilds the order of all lines from the files
 * left behind.
 */
#include "util/rotating_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <zlib.h>

#include <gtest/gtest.h>

#include "support/pdf_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace nuvra::util {
namespace {

namespace fs = std::filesystem;
using nuvra::testing::readFile;
using nuvra::testing::TempDir;
using nuvra::testing::writeFile;
using Clock = std::chrono::system_clock;

// 2025-03-01T14:05:09.123Z
Clock::time_point fixedTime() {
    return Clock::from_time_t(1740837909) + std::chrono::milliseconds(123);
}

// A clock that moves one second on every reading, so that rotated names differ.
std::function<Clock::time_point()> steppingClock(Clock::time_point start) {
    // The time sits behind a shared_ptr because copying a std::function copies its captures; with
    // a plain value each copy would count alone and could repeat a time. The first reading is
    // already start plus one second.
    auto t = std::make_shared<Clock::time_point>(start);
    return [t] { return *t += std::chrono::seconds(1); };
}

// Lists every entry except debug.log, so unexpected leftovers show up too. Directory order is
// unspecified, hence the sort; the time stamps in the names make it oldest first.
std::vector<std::string> rotatedFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "debug.log") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string gunzip(const fs::path& path) {
#ifdef _WIN32
    gzFile gz = ::gzopen_w(path.c_str(), "rb");
#else
    gzFile gz = ::gzopen(path.c_str(), "rb");
#endif
    // A marker instead of an empty string, so that a file that cannot be opened is not mistaken
    // for an empty one.
    if (gz == nullptr) return "<unreadable>";
    std::string out;
    char buffer[4096];
    // gzread returns 0 at the end and a negative number on error; both end the loop, and a damaged
    // file then shows as short text in the comparison.
    int n;
    while ((n = ::gzread(gz, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::gzclose(gz);
    return out;
}

TEST(RotatingWriter, RotatedNameCarriesUtcTimeWithMilliseconds) {
    EXPECT_EQ(RotatingWriter::rotatedName("/x/debug.log", fixedTime()),
              "debug-2025-03-01T14-05-09.123.log");
}

TEST(RotatingWriter, OpensLazilyAppendsToExistingFileAndCreatesNewOnesPrivate) {
    TempDir dir;
    fs::path log = dir.file("logs") / "debug.log";
    {
        RotatingWriter writer(log, {.maxBytes = 100, .compress = false});
        EXPECT_FALSE(fs::exists(log)); // nothing until the first line
        ASSERT_TRUE(writer.write("first\n"));
        writer.waitForCleanup();
    }
#ifndef _WIN32
    // Windows files have no permission bits.
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    {
        // A second writer on the same path stands for the next run of the program. It must add to
        // the 6 bytes already there, not truncate them.
        RotatingWriter writer(log, {.maxBytes = 100, .compress = false});
        ASSERT_TRUE(writer.write("second\n"));
    }
    EXPECT_EQ(readFile(log), "first\nsecond\n"); // the log grows across runs
    EXPECT_TRUE(rotatedFiles(log.parent_path()).empty());
}

TEST(RotatingWriter, RotatesWhenTheNextLineWouldPassTheLimit) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    // The fixed clock makes the rotated name known in advance. That works here because just one
    // rotation takes place.
    RotatingWriter writer(log, {.maxBytes = 100, .compress = false, .now = [] { return fixedTime(); }});
    const std::string line(60, 'a');
    ASSERT_TRUE(writer.write(line + "\n"));
    ASSERT_TRUE(writer.write(std::string(38, 'b') + "\n")); // 61 + 39 = 100: still fits
    ASSERT_TRUE(writer.write("c\n"));                        // 102 > 100: rotate first
    writer.waitForCleanup();
    EXPECT_EQ(readFile(log), "c\n");
    ASSERT_EQ(rotatedFiles(dir.path()),
              std::vector<std::string>{"debug-2025-03-01T14-05-09.123.log"});
    EXPECT_EQ(readFile(dir.file("debug-2025-03-01T14-05-09.123.log")),
              line + "\n" + std::string(38, 'b') + "\n");
}

TEST(RotatingWriter, FirstWriteRotatesAnExistingFileThatWouldReachTheLimit) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    // This limit is stricter than the one for a file the writer already has open: there 61 + 39 =
    // 100 still fits, while here a file left from before is rotated as soon as 95 + 5 reaches 100.
    writeFile(log, std::string(95, 'o'));
    RotatingWriter writer(log, {.maxBytes = 100, .compress = false, .now = [] { return fixedTime(); }});
    ASSERT_TRUE(writer.write("12345")); // 95 + 5 reaches the limit
    writer.waitForCleanup();
    EXPECT_EQ(readFile(log), "12345");
    EXPECT_EQ(readFile(dir.file("debug-2025-03-01T14-05-09.123.log")), std::string(95, 'o'));
}

TEST(RotatingWriter, RefusesLinesLongerThanTheLimit) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    RotatingWriter writer(log, {.maxBytes = 10});
    // Such a line could not fit even in an empty file, so rotating would not help. The refusal
    // comes before the log is opened, which is why no file exists afterwards.
    auto r = writer.write(std::string(11, 'x'));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("exceeds maximum file size"), std::string::npos);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_TRUE(writer.write(std::string(10, 'y'))); // exactly the limit is fine
}

TEST(RotatingWriter, KeepsThreeNewestRotatedFilesCompressed) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    const auto start = fixedTime();
    {
        // Each line is 9 characters plus the line end, exactly the limit of 10, so every write
        // after the first has to rotate. The number of backups and compression are left at their
        // defaults, which this test pins down.
        RotatingWriter writer(log, {.maxBytes = 10, .now = steppingClock(start)});
        for (char c : std::string("01234")) ASSERT_TRUE(writer.write(std::string(9, c) + "\n"));
        // Without the wait, the listing below could catch files not yet compressed or not yet
        // deleted.
        writer.waitForCleanup(); // four rotations so far
        EXPECT_EQ(readFile(log), "444444444\n");
    }
    auto names = rotatedFiles(dir.path());
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    std::string contents;
    // Names differ by one second per clock reading and are sorted, so the joined contents come out
    // in writing order.
    for (const auto& name : names) {
        EXPECT_TRUE(name.ends_with(".log.gz")) << name;
        contents += gunzip(dir.file(name));
    }
    EXPECT_EQ(contents, "111111111\n222222222\n333333333\n"); // the oldest, "0", is gone
}

TEST(RotatingWriter, RemovesRotatedFilesOlderThanTheAgeLimitAndCountsPairsOnce) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    const auto now = fixedTime();
    auto name = [&](Clock::time_point t) { return RotatingWriter::rotatedName(log, t); };
    const auto day = std::chrono::hours(24);
    // A pair (plain + compressed) counts once; the old file passes the age limit.
    writeFile(dir.file(name(now - day)), "recent\n");
    writeFile(dir.file(name(now - day) + ".gz"), "stale partial gzip");
    writeFile(dir.file(name(now - 2 * day) + ".gz"), "x");
    // 29 days before 1 March 2025 is 31 January. With the pair taken as one there are just three
    // backups, which the count limit allows, so this file goes because of its age.
    writeFile(dir.file(name(now - 29 * day)), "old\n");
    // The middle of this name is no time stamp, so the clean-up must leave the file alone.
    writeFile(dir.file("debug-notatime.log"), "not ours\n");
    {
        RotatingWriter writer(log, {.now = [&] { return now; }});
        ASSERT_TRUE(writer.write("line\n")); // the first write starts a clean-up
        writer.waitForCleanup();
    }
    EXPECT_EQ(rotatedFiles(dir.path()),
              (std::vector<std::string>{"debug-2025-02-27T14-05-09.123.log.gz",
                                        "debug-2025-02-28T14-05-09.123.log.gz",
                                        "debug-notatime.log"}));
    // The plain file is the complete copy: it is compressed again over the stale .gz and then
    // removed. Had the stale file been kept, this would not read "recent".
    EXPECT_EQ(gunzip(dir.file(name(now - day) + ".gz")), "recent\n");
}

TEST(RotatingWriter, ConcurrentWritersNeverInterleaveLines) {
    TempDir dir;
    fs::path log = dir.file("debug.log");
    // 8 threads with 400 lines each give 3200 lines, roughly 90 KB, so the 4096-byte limit forces
    // more than twenty files.
    constexpr int kThreads = 8, kLines = 400;
    {
        // Small files so that rotations happen while the threads write; keep every file.
        RotatingWriter writer(log, {.maxBytes = 4096, .maxBackups = 0, .maxAge = {},
                                    .compress = false});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i)
                    ASSERT_TRUE(writer.write("thread " + std::to_string(t) + " line " +
                                             std::to_string(i) + " " + std::string(t * 3, '.') + "\n"));
            });
        // The threads hold a reference to the writer, so they must be joined before its scope
        // ends.
        for (auto& th : threads) th.join();
    }
    // A thread's entry starts at 0 on first use and carries over from one file to the next, so the
    // files must be read in the order they were written.
    std::map<int, int> nextLine;
    int files = 0, total = 0;
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(dir.path())) all.push_back(e.path());
    // This works because '-' sorts before '.' in ASCII, which puts "debug-2025..." ahead of
    // "debug.log".
    std::sort(all.begin(), all.end()); // rotated names sort by time; debug.log last
    for (const auto& path : all) {
        ++files;
        std::string text = readFile(path);
        EXPECT_LE(text.size(), 4096u);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            ASSERT_NE(end, std::string::npos) << "unterminated line in " << path;
            std::string line = text.substr(pos, end - pos);
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
            // sscanf ignores whatever follows the second number, so the line is rebuilt from both
            // numbers and compared whole. The dots depend on the thread, nine for thread 3, so a
            // tail from another thread's line would not match.
            ASSERT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                std::string(t * 3, '.'));
            EXPECT_EQ(i, nextLine[t]++) << "lines of one thread out of order";
            ++total;
            pos = end + 1;
        }
    }
    // An exact total rules out lost lines as well as doubled ones, which only holds because the
    // writer was told to keep every rotated file.
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_GT(files, 2);
}

} // namespace
} // namespace nuvra::util
