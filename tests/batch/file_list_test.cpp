// Which files a folder or a list run takes, their relative paths, and where outputs may go.

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

#include "batch/file_list.h"
#include "batch/shard.h"
#include "platform/paths.h"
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
    writeFile(in / "a" / "deep er" / nuvra::platform::toPath("città.Pdf"), "x");
    writeFile(in / "notes.txt", "x");
    writeFile(in / "pdf", "x");
    writeFile(dir.path() / "outside.pdf", "x");
    std::vector<std::string> expected = {"TWO.PDF", "a/deep er/città.Pdf", "one.pdf"};
#ifndef _WIN32
    // Links (which the test cannot make on Windows without privileges).
    fs::create_symlink(dir.path() / "outside.pdf", in / "link-out.pdf");
    fs::create_symlink(in / "one.pdf", in / "link-in.pdf");
    fs::create_directory_symlink(dir.path(), in / "a" / "loop"); // never entered
    expected.insert(expected.begin() + 2, "link-in.pdf");
#endif

    auto list = walkFolder(in.string(), Shard{});
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(relatives(*list), expected);
    EXPECT_EQ(list->notPdf, 2u);
#ifndef _WIN32
    EXPECT_EQ(list->outsideTree, 1u);
#endif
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
    writeFile(dir.path() / "file", "x");
    EXPECT_TRUE(checkOutputFolder(in.string(), (dir.path() / "in-pdfa").string()));
    EXPECT_TRUE(checkOutputFolder(in.string(), (dir.path() / "new" / "out").string()));
    std::vector<fs::path> bad = {in, in / "sub", in / "new", dir.path() / "file"};
#ifndef _WIN32
    fs::create_directory_symlink(in / "sub", dir.path() / "sneaky");
    bad.push_back(dir.path() / "sneaky" / "out");
#endif
    for (const fs::path& folder : bad)
        EXPECT_FALSE(checkOutputFolder(in.string(), folder.string())) << folder;
    EXPECT_EQ(defaultOutputFolder((in / "").string()), (dir.path() / "in-pdfa").string());
}

// A list saved by a Windows editor starts with a byte order mark; a listed root folder is no PDF
// (its common folder is the root, where the search for one used to go on for ever).
TEST(FileList, ListStartingWithAByteOrderMarkOrNamingTheRoot) {
    TempDir dir;
    writeFile(dir.path() / "a.pdf", "x");
    std::istringstream marked("\xEF\xBB\xBF" + (dir.path() / "a.pdf").string() + "\r\n");
    auto list = readList(marked, Shard{});
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list->root, dir.path().string());
    EXPECT_EQ(relatives(*list), (std::vector<std::string>{"a.pdf"}));
    EXPECT_TRUE(list->files[0].readable);

    const std::string root = dir.path().root_path().string();
    std::istringstream withRoot(root + "\n" + (dir.path() / "a.pdf").string() + "\n");
    list = readList(withRoot, Shard{});
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list->root, root);
    EXPECT_EQ(list->notPdf, 1u);
    EXPECT_EQ(relatives(*list),
              (std::vector<std::string>{(dir.path() / "a.pdf").relative_path().generic_string()}));
}

// Outputs Windows cannot hold: device names in any case, with any extension or blanks before
// it, also as a folder; parts ending in a dot or a blank; characters Windows refuses. Names that
// only look like those pass.
TEST(FileList, WindowsNameProblems) {
    for (const char* refused :
         {"CON.pdf", "a/con.pdf", "Nul.tar.pdf", "aux/a.pdf", "COM1.pdf", "lpt9.PDF", "COM0.pdf",
          "com\xC2\xB9.pdf", "PRN .pdf", "cartella./a.pdf", "cartella /a.pdf", "a:b.pdf", "a?.pdf",
          "x/a|b.pdf", "a\\b.pdf", "a*.pdf", "tab\t.pdf", "a<b>.pdf", "virgolette\".pdf"})
        EXPECT_NE(windowsNameProblem(refused), "") << refused;
    for (const char* accepted : {"CONSOLE.pdf", "CON_1.pdf", "COM10.pdf", "LPT.pdf", "nulla.pdf",
                                 "a.con.pdf", "a/b.c/d.pdf", "città è.pdf", ".nascosto.pdf",
                                 " inizio.pdf", "日本語/文書.PDF"})
        EXPECT_EQ(windowsNameProblem(accepted), "") << accepted;
    EXPECT_EQ(windowsNameProblem("a/Con.pdf"), "\"Con.pdf\" è un nome riservato a un dispositivo");
}

// Two files whose outputs differ only in letter case would be one file on Windows: the later one
// (in path order) gets the conflict, the earlier one keeps its output. Elsewhere both stay.
TEST(FileList, WindowsOutputConflictsNameTheLaterFile) {
    FileList list;
    for (const char* relative : {"A/b.pdf", "CON.pdf", "a/B.pdf", "a/c.pdf", "\xC3\x88.pdf",
                                 "\xC3\xA8.pdf"})
        list.files.push_back(BatchFile{relative});
    std::map<std::string, std::string> conflicts;
    for (const auto& [index, reason] : windowsOutputConflicts(list))
        conflicts[list.files[index].relative] = reason;
    EXPECT_NE(conflicts["CON.pdf"].find("dispositivo"), std::string::npos);
#ifdef _WIN32
    EXPECT_EQ(conflicts.size(), 3u);
    EXPECT_NE(conflicts["a/B.pdf"].find("A/b.pdf"), std::string::npos) << conflicts["a/B.pdf"];
    EXPECT_NE(conflicts["\xC3\xA8.pdf"].find("\xC3\x88.pdf"), std::string::npos);
#else
    EXPECT_EQ(conflicts.size(), 1u);
#endif
}

#ifdef _WIN32
// Windows names ignore letter case: an output folder spelled differently is still inside.
TEST(FileList, OutputFolderInsideTheInputInAnotherCase) {
    TempDir dir;
    const fs::path in = dir.path() / "Ingresso";
    fs::create_directories(in);
    EXPECT_FALSE(checkOutputFolder(in.string(), (dir.path() / "INGRESSO" / "out").string()));
    EXPECT_TRUE(checkOutputFolder(in.string(), (dir.path() / "Ingresso-pdfa").string()));
}
#endif
