// Output safety of a conversion: every write checked, the output replaced only when complete,
// and paths that are not regular files refused before any work.
#include "fixer/files/safe_file.h"
#include "fixer/fixer.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/pdf_fixtures.h"

using namespace nuvra;
using namespace nuvra::fixer;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

ConversionOptions levelB() {
    ConversionOptions o;
    o.Level = rules::Level::B;
    return o;
}

std::string convertQuietly(const fs::path& in, const fs::path& out) {
    ::testing::internal::CaptureStdout();
    auto r = FixPDFA(in.string(), out.string(), levelB());
    ::testing::internal::GetCapturedStdout();
    return r ? std::string() : r.error().message();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder, a FIFO and a socket at `path`: none is a file a conversion may read or replace.
void makeSpecial(const std::string& kind, const fs::path& path) {
    if (kind == "folder") {
        fs::create_directory(path);
#ifndef _WIN32
    } else if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "socket") {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
#endif
    }
}

TEST(SafeOutput, PathsThatAreNotRegularFilesAreRefusedBeforeAnyWork) {
#ifdef _WIN32
    // FIFOs and sockets have no place in a Windows folder.
    const std::vector<std::string> kinds{"folder"};
#else
    const std::vector<std::string> kinds{"folder", "fifo", "socket"};
#endif
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        TempDir dir;
        writeFile(dir.file("in.pdf"), helloPdf());
        makeSpecial(kind, dir.file("special"));

        std::string message = convertQuietly(dir.file("in.pdf"), dir.file("special"));
        EXPECT_EQ(message.rfind("unable to create output file: ", 0), 0u) << message;
        EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;

        if (kind != "socket") { // a socket cannot be opened at all: refused either way
            message = convertQuietly(dir.file("special"), dir.file("out.pdf"));
            EXPECT_EQ(message.rfind("unable to open input file: ", 0), 0u) << message;
            EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
        }
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.pdf", "special"}));
        EXPECT_FALSE(fs::is_regular_file(dir.file("special")));
    }
}

// A full disk (here: the file size limit) fails the conversion with the write error; an earlier
// file at the output path survives, and no temporary file is left.
TEST(SafeOutput, WriteFailureKeepsTheEarlierOutputAndLeavesNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "the full disk is made with setrlimit, which Windows does not have";
#else
    TempDir dir;
    writeFile(dir.file("in.pdf"), helloPdf());
    writeFile(dir.file("out.pdf"), "earlier result");
    for (std::size_t limit : {0u, 1000u, 20000u}) {
        std::string message = runWithFileSizeLimit(limit, [&] {
            auto r = FixPDFA(dir.file("in.pdf").string(), dir.file("out.pdf").string(), levelB());
            return r ? std::string("success") : r.error().message();
        });
        EXPECT_EQ(message.rfind("error writing PDF: ", 0), 0u) << limit << ": " << message;
        EXPECT_EQ(readFile(dir.file("out.pdf")), "earlier result");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    }
    // The same conversion without the limit replaces the earlier file.
    EXPECT_EQ(convertQuietly(dir.file("in.pdf"), dir.file("out.pdf")), "");
    EXPECT_EQ(readFile(dir.file("out.pdf")).rfind("%PDF-1.7", 0), 0u);
#endif
}

// The output is replaced in one step: a link at the output path leads to the file replaced, and
// an existing output keeps its permission bits.
TEST(SafeOutput, ReplacesTheFileALinkLeadsToAndKeepsItsMode) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem makes no symbolic links, and Windows files have no "
                    "permission bits";
#else
    TempDir dir;
    writeFile(dir.file("in.pdf"), helloPdf());
    writeFile(dir.file("target.pdf"), "old");
    ::chmod(dir.file("target.pdf").c_str(), 0640);
    fs::create_symlink("target.pdf", dir.file("link.pdf"));
    EXPECT_EQ(convertQuietly(dir.file("in.pdf"), dir.file("link.pdf")), "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.pdf")));
    EXPECT_EQ(readFile(dir.file("target.pdf")).rfind("%PDF-1.7", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("target.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

// An abandoned output (an error before commit, as when the written file fails its check while
// it is being synced) removes its temporary file only.
TEST(SafeOutput, AbandonedOutputRemovesOnlyItsTemporaryFile) {
    for (bool syncStarted : {false, true}) {
        SCOPED_TRACE(syncStarted);
        TempDir dir;
        writeFile(dir.file("out.pdf"), "earlier");
        {
            auto out = SafeOutputFile::create(dir.file("out.pdf").string());
            ASSERT_TRUE(out) << out.error().message();
            std::fputs("%PDF-1.7 partial", out->stream());
            ASSERT_TRUE(syncStarted ? out->startSync() : out->flush());
            EXPECT_EQ(readFile(out->temporaryPath()), "%PDF-1.7 partial");
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.pdf"});
        EXPECT_EQ(readFile(dir.file("out.pdf")), "earlier");
    }
}

} // namespace
