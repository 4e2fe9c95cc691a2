/*
 * Checks how the per-user data folder is chosen and how folders are made on disk. The choice is
 * tested without touching the real environment: each case holds a map of variables, a lookup
 * function reads from it, and the temporary folder is passed in as the last resort. The platform
 * decides which of the two tables is compiled. The folder test works inside a temporary directory
 * and looks at the result through the file system.
 */
#include "util/app_data.h"

#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "support/pdf_fixtures.h"

namespace nuvra::util {
namespace {

#ifdef _WIN32
TEST(AppData, IsTheRoamingFolderOrTheTemporaryFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"AppData", "C:\\Users\\u\\AppData\\Roaming"}}, "C:\\Users\\u\\AppData\\Roaming"},
        {{{"AppData", ""}, {"XDG_DATA_HOME", "C:\\xdg"}, {"HOME", "C:\\u"}}, "C:\\scratch\\tmp"},
        {{}, "C:\\scratch\\tmp"},
    };
    for (const auto& c : cases) {
        // Returns nullptr for a variable absent from the map, so "unset" and "set but empty" stay
        // separate cases. The pointer refers to the string inside the map, which outlives the
        // call.
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(userDataFolder(lookup, "C:\\scratch\\tmp"), c.expected)
            << ::testing::PrintToString(c.env);
    }
}
#else
TEST(AppData, FallsBackFromXdgToHomeToTheTemporaryFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/u"}}, "/xdg/data"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{{"HOME", ""}}, "/scratch/tmp"},
        {{}, "/scratch/tmp"},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(userDataFolder(lookup, "/scratch/tmp"), c.expected)
            << ::testing::PrintToString(c.env);
    }
}
#endif

TEST(AppData, MakeDirectoriesCreatesParentsWithTheGivenMode) {
    nuvra::testing::TempDir dir;
    auto folder = dir.path() / "a" / "b" / "NuvraPDFFix";
#ifdef _WIN32
    // Windows folders have no permission bits: the parents are made, the mode is not used.
    ASSERT_TRUE(makeDirectories(folder, 0755));
    for (auto p : {dir.path() / "a", dir.path() / "a" / "b", folder})
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
#else
    // The umask takes bits away from a requested mode: 077 would turn 0755 into 0700. It belongs
    // to the whole process, so it is put back before the first ASSERT, which may leave the test
    // early.
    mode_t old = ::umask(0);
    bool made = makeDirectories(folder, 0755);
    ::umask(old);
    ASSERT_TRUE(made);
    for (auto p : {dir.path() / "a", dir.path() / "a" / "b", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << p;
    }
#endif
    EXPECT_TRUE(makeDirectories(folder, 0755)); // already there
    nuvra::testing::writeFile(dir.file("file"), "x");
    // A regular file stands where a parent folder is needed, so the call has to report failure.
    EXPECT_FALSE(makeDirectories(dir.file("file") / "sub", 0755));
}

} // namespace
} // namespace nuvra::util
