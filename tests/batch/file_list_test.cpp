// Which files a folder or a list run takes, their relative paths, and where outputs may go.

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "batch/file_list.h"
#include "batch/shard.h"
#include "support/pdf_fixtures.h"

namespace fs = std::filesystem;
using namespace nuvra::batch;
using nuvra::testing::TempDir;
using nuvra::testing::writeFile;

namespace {

std::vector<std::string> relatives(const FileList& list) {
    std::vector<std::string> out;
    for (const auto& f : list.files) out.push_back(f.relative);
    return out;
}

} // namespace

TEST(FileList, WalkTakesPdfsInAnyCaseAndStaysInsideTheTree) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in / "a" / "deep er");
    writeFile(in / "one.pdf", "x");
    writeFile(in / "TWO.PDF", "xy");
    writeFile(in / "a" / "deep er" / "città.Pdf", "x");
    writeFile(in / "notes.txt", "x");
    writeFile(in / "pdf", "x");
    writeFile(dir.path() / "outside.pdf", "x");
    fs::create_symlink(dir.path() / "outside.pdf", in / "link-out.pdf");
    fs::create_symlink(in / "one.pdf", in / "link-in.pdf");
    fs::create_directory_symlink(dir.path(), in / "a" / "loop"); // never entered

    auto list = walkFolder(in.string(), Shard{});
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(relatives(*list), (std::vector<std::string>{"TWO.PDF", "a/deep er/città.Pdf",
                                                          "link-in.pdf", "one.pdf"}));
    EXPECT_EQ(list->notPdf, 2u);
    EXPECT_EQ(list->outsideTree, 1u);
    EXPECT_EQ(list->files[0].size, 2u);
    EXPECT_TRUE(list->files[0].readable);
    EXPECT_GT(list->files[0].mtimeNs, 0);
    EXPECT_FALSE(walkFolder((dir.path() / "missing").string(), Shard{}));
}

TEST(FileList, ShardsSplitTheWalkWithoutOverlap) {
    TempDir dir;
    for (int i = 0; i < 30; ++i) writeFile(dir.file("f" + std::to_string(i) + ".pdf"), "x");
    std::set<std::string> seen;
    for (unsigned k = 1; k <= 3; ++k) {
        auto list = walkFolder(dir.path().string(), Shard{k, 3});
        ASSERT_TRUE(list);
        EXPECT_EQ(list->files.size() + list->otherShards, 30u);
        for (const auto& f : list->files) EXPECT_TRUE(seen.insert(f.relative).second) << f.relative;
    }
    EXPECT_EQ(seen.size(), 30u);
}

// Lines keep their blanks; relative paths are read against the current folder; the root is the
// deepest folder that holds them all; a missing file stays listed (its run reports it).
TEST(FileList, ListLinesAreRelativeToTheirCommonFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "x" / "y");
    fs::create_directories(dir.path() / "x" / "z w");
    writeFile(dir.path() / "x" / "y" / "a.pdf", "x");
    writeFile(dir.path() / "x" / "z w" / "b c.pdf", "x");
    std::istringstream in((dir.path() / "x" / "y" / "a.pdf").string() + "\r\n\n" +
                          (dir.path() / "x" / "z w" / "b c.pdf").string() + "\n" +
                          (dir.path() / "x" / "gone.pdf").string() + "\n" +
                          (dir.path() / "x" / "readme.txt").string());
    auto list = readList(in, Shard{});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->root, (dir.path() / "x").string());
    EXPECT_EQ(relatives(*list), (std::vector<std::string>{"gone.pdf", "y/a.pdf", "z w/b c.pdf"}));
    EXPECT_FALSE(list->files[0].readable);
    EXPECT_EQ(list->notPdf, 1u);
}

TEST(FileList, OutputFolderNeverInsideTheInputTree) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in / "sub");
    fs::create_directory_symlink(in / "sub", dir.path() / "sneaky");
    writeFile(dir.path() / "file", "x");
    EXPECT_TRUE(checkOutputFolder(in.string(), (dir.path() / "in-pdfa").string()));
    EXPECT_TRUE(checkOutputFolder(in.string(), (dir.path() / "new" / "out").string()));
    for (const fs::path& bad : {in, in / "sub", in / "new", dir.path() / "sneaky" / "out",
                                dir.path() / "file"})
        EXPECT_FALSE(checkOutputFolder(in.string(), bad.string())) << bad;
    EXPECT_EQ(defaultOutputFolder((in / "").string()), (dir.path() / "in-pdfa").string());
}
