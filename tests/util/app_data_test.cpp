#include "util/app_data.h"

#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/pdf_fixtures.h"

namespace nuvra::util {
namespace {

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

TEST(AppData, MakeDirectoriesCreatesParentsWithTheGivenMode) {
    nuvra::testing::TempDir dir;
    auto folder = dir.path() / "a" / "b" / "NuvraPDFFix";
    mode_t old = ::umask(0);
    bool made = makeDirectories(folder, 0755);
    ::umask(old);
    ASSERT_TRUE(made);
    for (auto p : {dir.path() / "a", dir.path() / "a" / "b", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << p;
    }
    EXPECT_TRUE(makeDirectories(folder, 0755)); // already there
    nuvra::testing::writeFile(dir.file("file"), "x");
    EXPECT_FALSE(makeDirectories(dir.file("file") / "sub", 0755));
}

} // namespace
} // namespace nuvra::util
