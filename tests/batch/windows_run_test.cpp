// Folder and list runs of restor.exe on Windows: every file in a worker process of its own with
// the journal and a rerun that converts nothing, one file listed in two letter cases (one output
// on Windows), and the time limit ending a worker without a trace. The POSIX runs are in
// batch_run_test.cpp.

#ifdef _WIN32

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_tree.h"
#include "platform/paths.h"
#include "support/child_process.h"
#include "support/pdf_fixtures.h"

using namespace nuvra::batch::testing;
using nuvra::platform::pathText;
using nuvra::testing::readFile;
using nuvra::testing::TempDir;

namespace {

struct Run {
    int status = -1;
    std::string out, err;
};

// restor.exe with `args`, its data and temporary folders inside `dir`.
Run runRestor(const TempDir& dir, const std::vector<std::string>& args) {
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    nuvra::testing::ChildOptions options;
    options.stdoutFile = dir.file("stdout" + tag + ".txt");
    options.stderrFile = dir.file("stderr" + tag + ".txt");
    const std::string temp = pathText(dir.path());
    options.environment = {{"APPDATA", pathText(dir.file("data"))}, {"TEMP", temp}, {"TMP", temp}};
    nuvra::testing::Child child(NUVRA_RESTOR_PATH, args, options);
    EXPECT_TRUE(child.started()) << child.error();
    Run run;
    run.status = child.wait(std::chrono::minutes(5));
    run.out = readFile(options.stdoutFile);
    run.err = readFile(options.stderrFile);
    return run;
}

// The per-file JSON lines of a run by relative path; the summary under "".
std::map<std::string, nlohmann::json> batchLines(const std::string& out) {
    std::map<std::string, nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("{")) continue;
        auto j = nlohmann::json::parse(line);
        if (j.contains("summary")) lines[""] = j["summary"];
        else lines[j["path"].get<std::string>()] = j;
    }
    return lines;
}

// Relative paths of the files below `root` (the journal folder apart).
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename() == ".restor") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) found.push_back(pathText(fs::relative(it->path(), root)));
    }
    return found;
}

// Where the output of `relative` ('/'-separated) lies below `out`, with Windows separators.
fs::path outputOf(const fs::path& out, const std::string& relative) {
    return (out / nuvra::platform::toPath(relative)).make_preferred();
}

std::size_t journalLines(const fs::path& out) {
    const std::string text = readFile(out / ".restor" / "journal.jsonl");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(WindowsBatchRun, WorkersConvertTheTreeAndARerunConvertsNothing) {
    TempDir dir;
    const fs::path tree = dir.path() / "archivio";
    const auto files = makeTree(tree, 4);
    const fs::path out = dir.path() / "archivio-pdfa";
    auto run = runRestor(dir, {"-i", pathText(tree), "-j", "2", "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err; // the damaged and encrypted files are not converted
    auto lines = batchLines(run.out);
    ASSERT_EQ(lines.size(), files.size() + 1) << run.out << run.err;
    std::size_t convertible = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.relative);
        const auto& line = lines[f.relative];
        EXPECT_EQ(line["outcome"], f.convertible ? "converted" : "refused") << line;
        EXPECT_EQ(line["output"], pathText(outputOf(out, f.relative)));
        EXPECT_EQ(fs::exists(outputOf(out, f.relative)), f.convertible);
        convertible += f.convertible;
    }
    EXPECT_EQ(lines[""]["not_pdf"], 1);
    EXPECT_EQ(filesBelow(out).size(), convertible) << "only the outputs, no temporary file";
    EXPECT_EQ(journalLines(out), files.size());

    auto rerun = runRestor(dir, {"-i", pathText(tree), "-j", "2", "--json-out"});
    lines = batchLines(rerun.out);
    ASSERT_EQ(lines.size(), 1u) << rerun.out;
    EXPECT_EQ(lines[""]["skipped_done"], convertible);
    EXPECT_EQ(lines[""]["skipped_not_retried"], files.size() - convertible);
    EXPECT_EQ(journalLines(out), files.size());
}

// Windows names ignore letter case: a file listed as "Doc.pdf" and as "DOC.pdf" has one output,
// written once; the other line fails with the reason.
TEST(WindowsBatchRun, OneFileListedInTwoCasesIsConvertedOnce) {
    TempDir dir;
    fs::create_directories(dir.path() / "in");
    nuvra::testing::writeFile(dir.path() / "in" / "Doc.pdf", textPdf("Doc"));
    const std::string in = pathText(dir.path() / "in");
    nuvra::testing::writeFile(dir.file("list.txt"), in + "\\Doc.pdf\r\n" + in + "\\DOC.pdf\r\n");
    const fs::path out = dir.path() / "out";
    auto run = runRestor(dir, {"--list", pathText(dir.file("list.txt")), "-o", pathText(out),
                               "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err;
    auto lines = batchLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // "DOC.pdf" sorts first and keeps the output.
    EXPECT_EQ(lines["DOC.pdf"]["outcome"], "converted");
    EXPECT_EQ(lines["Doc.pdf"]["outcome"], "failed");
    EXPECT_NE(lines["Doc.pdf"]["message"].get<std::string>().find("coincide con quello di DOC.pdf"),
              std::string::npos)
        << lines["Doc.pdf"];
    EXPECT_EQ(filesBelow(out).size(), 1u);
}

// A worker still running at the time limit is ended: the file's outcome says so, nothing of its
// output is left, and the run goes on with the next file.
TEST(WindowsBatchRun, TimeLimitEndsTheWorkerWithoutATrace) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    fs::create_directories(tree);
    nuvra::testing::writeFile(tree / "a-lento.pdf", textPdf("Lento", 3000, 60)); // seconds
    nuvra::testing::writeFile(tree / "b.pdf", textPdf("B"));
    const fs::path out = dir.path() / "out";
    auto run = runRestor(dir, {"-i", pathText(tree), "-o", pathText(out), "-j", "1", "--timeout",
                               "0.5", "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err;
    auto lines = batchLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines["a-lento.pdf"]["outcome"], "timeout") << lines["a-lento.pdf"];
    EXPECT_EQ(lines["a-lento.pdf"]["message"], "Tempo massimo di conversione superato (0.5 s)");
    EXPECT_LT(lines["a-lento.pdf"]["seconds"].get<double>(), 10.0);
    EXPECT_EQ(lines["b.pdf"]["outcome"], "converted") << lines["b.pdf"];
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{"b.pdf"});
}

#endif // _WIN32
