// Folder and list runs of the real restor executable on generated trees: outcomes equal to
// single-file runs, the journal, resume after a kill or an interruption, changed inputs,
// faults that stay one file's outcome, shards and the merged summary, usage errors.
//
// The harness forks, signals and reads /proc: POSIX systems only. On Windows restor.exe's folder
// runs are driven under Wine by tests/windows/run.sh.

#ifndef _WIN32

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "batch/batch_harness.h"
#include "batch/batch_tree.h"

using namespace nuvra::batch::testing;
using nuvra::testing::TempDir;

namespace {

// Single-file runs of every file of the tree: the JSON line of each, by relative path.
std::map<std::string, nlohmann::json> singleFileRuns(const fs::path& home, const fs::path& tree,
                                                     const std::vector<TreeFile>& files,
                                                     const fs::path& outFolder) {
    std::map<std::string, nlohmann::json> results;
    for (const auto& f : files) {
        const fs::path output = outFolder / f.relative;
        fs::create_directories(output.parent_path());
        auto run = runRestor(home, {"-i", (tree / f.relative).string(), "-o", output.string(),
                                    "--json-out"});
        auto lines = jsonLines(run.out);
        EXPECT_EQ(lines.size(), 1u) << f.relative << run.out;
        if (!lines.empty()) results[f.relative] = lines.back();
    }
    return results;
}

std::size_t countRecords(const std::vector<nlohmann::json>& records, const std::string& path,
                         const char* outcome) {
    return std::count_if(records.begin(), records.end(), [&](const nlohmann::json& r) {
        return r["path"] == path && r["outcome"] == outcome;
    });
}

std::vector<std::string> temporaryFiles(const fs::path& out) {
    std::vector<std::string> found;
    for (const auto& f : filesBelow(out))
        if (f.find(".tmp") != std::string::npos) found.push_back(f);
    return found;
}

} // namespace

// Every PDF of the tree gets the outcome and message of a single-file run, a converted one the
// same bytes (dates and IDs aside); the non-PDF is counted, not converted.
TEST(BatchRun, TreeOutcomesAndOutputsEqualSingleFileRuns) {
    TempDir dir;
    const fs::path tree = dir.path() / "archivio";
    const auto files = makeTree(tree);
    auto run = runRestor(dir.path(), {"-i", tree.string(), "-j", "2", "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err; // the damaged and encrypted files are not converted
    const fs::path out = dir.path() / "archivio-pdfa"; // the default output folder
    auto batch = batchOutput(run.out);
    ASSERT_EQ(batch.files.size(), files.size()) << run.out;
    EXPECT_EQ(batch.summary["not_pdf"], 1);
    EXPECT_EQ(batch.summary["finished"], files.size());

    auto single = singleFileRuns(dir.path(), tree, files, dir.path() / "single");
    std::size_t converted = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.relative);
        const auto& record = batch.files[f.relative];
        const auto& one = single[f.relative];
        ASSERT_EQ(one["status"] == "SUCCESS", f.convertible) << one;
        EXPECT_EQ(record["outcome"] == "converted", f.convertible) << record;
        EXPECT_EQ(record["size"], fs::file_size(tree / f.relative));
        EXPECT_EQ(record["sha256"].get<std::string>().size(), 64u);
        EXPECT_EQ(record["output"], (out / f.relative).string());
        if (f.convertible) {
            ++converted;
            EXPECT_EQ(record["message"], "Conversione completata con successo: " +
                                             (out / f.relative).string());
            const std::string bytes = readFile(out / f.relative);
            EXPECT_EQ(record["output_size"], bytes.size());
            EXPECT_EQ(masked(bytes), masked(readFile(dir.path() / "single" / f.relative)));
        } else {
            EXPECT_EQ(record["outcome"], "refused");
            EXPECT_EQ(record["message"], one["message"]);
            EXPECT_FALSE(fs::exists(out / f.relative));
        }
    }
    EXPECT_EQ(batch.summary["outcomes"]["converted"], converted);
    // The journal holds the same records, and nothing but the outputs is left in the folder.
    auto records = journalRecords(out);
    EXPECT_EQ(records.size(), files.size());
    EXPECT_TRUE(temporaryFiles(out).empty());
    EXPECT_FALSE(fs::exists(tree / ".restor"));
}

// A supervisor killed outright takes its workers with it; the rerun converts exactly what is
// missing, and the outputs are those of an uninterrupted run. A changed input is then converted
// again, and nothing else.
TEST(BatchRun, KilledRunResumesAndChangedInputIsConvertedAgain) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    const auto files = makeTree(tree, 30);
    const fs::path out = dir.path() / "out";
    const std::vector<std::string> args = {"-i", tree.string(), "-o", out.string(), "-j", "2"};

    const pid_t first = startRestor(dir.path(), args, "killed");
    ASSERT_TRUE(waitFor([&] { return journalRecords(out).size() >= 4; },
                        std::chrono::seconds(120)));
    ::kill(first, SIGKILL);
    finishRestor(dir.path(), first, "killed");
    EXPECT_TRUE(waitFor([&] { return processesMentioning(out.string()).empty(); },
                        std::chrono::seconds(10)))
        << "workers outlived their supervisor";
    const std::size_t before = journalRecords(out).size();
    ASSERT_LT(before, files.size()) << "killed too late to test a resume";

    // What a killed worker leaves beside an output: the engine's and the receipt's temporaries.
    fs::create_directories(out / "lettere");
    nuvra::testing::writeFile(out / "lettere" / ".doc1.pdf.4242-0-0badf00d.tmp", "partial");
    nuvra::testing::writeFile(out / "lettere" / "doc1.pdf.receipt.json.tmp-4242-1", "partial");

    auto rerun = runRestor(dir.path(), args);
    EXPECT_EQ(rerun.status, 1) << rerun.err;
    auto records = journalRecords(out);
    ASSERT_EQ(records.size(), files.size());
    for (const auto& f : files)
        EXPECT_EQ(countRecords(records, f.relative, f.convertible ? "converted" : "refused"), 1u)
            << f.relative;
    EXPECT_TRUE(temporaryFiles(out).empty()) << temporaryFiles(out).front();

    const fs::path whole = dir.path() / "whole";
    auto uninterrupted = runRestor(dir.path(), {"-i", tree.string(), "-o", whole.string()});
    EXPECT_EQ(filesBelow(out), filesBelow(whole));
    for (const auto& f : filesBelow(whole))
        EXPECT_EQ(masked(readFile(out / f)), masked(readFile(whole / f))) << f;

    // Nothing to do the third time; then one changed input, converted again alone.
    auto idle = runRestor(dir.path(), args);
    EXPECT_EQ(journalRecords(out).size(), files.size()) << idle.err;
    const std::string changed = "lettere/doc1.pdf";
    nuvra::testing::writeFile(tree / changed, textPdf("Documento cambiato", 2));
    auto again = runRestor(dir.path(), args);
    records = journalRecords(out);
    ASSERT_EQ(records.size(), files.size() + 1) << again.err;
    EXPECT_EQ(records.back()["path"], changed);
    EXPECT_EQ(records.back()["outcome"], "converted");
    EXPECT_NE(masked(readFile(out / changed)), masked(readFile(whole / changed)));

    // --retry-failed tries the refused ones again; --force everything.
    runRestor(dir.path(), {"-i", tree.string(), "-o", out.string(), "--retry-failed"});
    EXPECT_EQ(journalRecords(out).size(), files.size() + 1 + 3);
    auto forced = runRestor(dir.path(), {"-i", tree.string(), "-o", out.string(), "--force",
                                         "--json-out"});
    EXPECT_EQ(batchOutput(forced.out).files.size(), files.size());
}

// SIGTERM stops the start of new files; running ones are ended without a trace (at once on a
// second signal); the run ends with status 130 and the next one completes it.
TEST(BatchRun, InterruptedRunLeavesNoPartialOutputAndExits130) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    auto files = makeTree(tree, 6);
    nuvra::testing::writeFile(tree / "grande.pdf", textPdf("Grande", 3000, 60)); // about 2 s
    const fs::path out = dir.path() / "out";
    const std::vector<std::string> args = {"-i", tree.string(), "-o", out.string(), "-j", "1"};

    const pid_t pid = startRestor(dir.path(), args, "stopped");
    // One file at a time in path order: four records, and the big file is the one running.
    ASSERT_TRUE(waitFor([&] { return journalRecords(out).size() >= 4; }, std::chrono::seconds(120)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The first signal stops the start of new files; a second one ends the running file at once
    // instead of after the grace period.
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    auto stopped = finishRestor(dir.path(), pid, "stopped");
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("Interrotto"), std::string::npos) << stopped.err;
    EXPECT_TRUE(temporaryFiles(out).empty());
    EXPECT_FALSE(fs::exists(out / "grande.pdf"));
    for (const auto& r : journalRecords(out)) EXPECT_NE(r["path"], "grande.pdf");

    auto rerun = runRestor(dir.path(), args);
    EXPECT_EQ(rerun.status, 1) << rerun.err;
    auto records = journalRecords(out);
    EXPECT_EQ(countRecords(records, "grande.pdf", "converted"), 1u);
    EXPECT_EQ(records.size(), files.size() + 1);
}

// A compression bomb meets the memory limit (or the decoding budget), a slow document the time
// limit; each is its own record and the rest of the batch converts.
TEST(BatchRun, FaultsAreRecordedPerFileAndTheBatchGoesOn) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    fs::create_directories(tree);
    for (int i = 0; i < 4; ++i)
        nuvra::testing::writeFile(tree / ("buono" + std::to_string(i) + ".pdf"),
                                  textPdf("Buono " + std::to_string(i)));
    nuvra::testing::writeFile(tree / "bomba.pdf", bombPdf(std::size_t{2} << 30));
    const fs::path out = dir.path() / "out";
    auto run = runRestor(dir.path(), {"-i", tree.string(), "-o", out.string(), "-j", "2",
                                      "--max-memory", "250", "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err;
    auto batch = batchOutput(run.out);
    ASSERT_EQ(batch.files.size(), 5u) << run.out;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(batch.files["buono" + std::to_string(i) + ".pdf"]["outcome"], "converted");
    const auto& bomb = batch.files["bomba.pdf"];
    EXPECT_TRUE(bomb["outcome"] == "out-of-memory" || bomb["outcome"] == "refused") << bomb;
    if (bomb["outcome"] == "out-of-memory")
        EXPECT_EQ(bomb["message"], "Memoria massima superata (250 MB)");
    else
        EXPECT_NE(bomb["message"].get<std::string>().find("compression bomb"), std::string::npos);

    // A document that takes over a second even on an idle machine, added later with a limit well
    // below that: it alone runs (the bomb is not tried again) and is ended at the limit without
    // an output.
    nuvra::testing::writeFile(tree / "lento.pdf", textPdf("Lento", 6000, 60));
    run = runRestor(dir.path(), {"-i", tree.string(), "-o", out.string(), "--timeout", "0.25",
                                 "--json-out"});
    EXPECT_EQ(run.status, 1) << run.err;
    batch = batchOutput(run.out);
    ASSERT_EQ(batch.files.size(), 1u) << run.out;
    const auto& slow = batch.files["lento.pdf"];
    EXPECT_EQ(slow["outcome"], "timeout") << slow;
    EXPECT_EQ(slow["message"], "Tempo massimo di conversione superato (0.25 s)");
    EXPECT_GE(slow["seconds"].get<double>(), 0.25);
    EXPECT_LT(slow["seconds"].get<double>(), 10.0);
    EXPECT_EQ(batch.summary["skipped_done"], 4);
    EXPECT_EQ(batch.summary["skipped_not_retried"], 1);
    EXPECT_FALSE(fs::exists(out / "lento.pdf"));
    EXPECT_TRUE(temporaryFiles(out).empty());
}

// Three shards fed from a list on standard input cover every file once; their journals merged by
// --summary give the counts and messages of a one-shard run.
TEST(BatchRun, ShardsOfAListCoverEveryFileOnceAndMergeIntoOneSummary) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    const auto files = makeTree(tree, 10);
    std::string listing;
    for (const auto& f : files) listing += (tree / f.relative).string() + "\n";
    listing += (tree / "note.txt").string() + "\n";
    nuvra::testing::writeFile(dir.file("list.txt"), listing);

    const fs::path sharded = dir.path() / "sharded";
    // Temporaries of a killed run: each shard removes those of its own files only, so that shards
    // running side by side never remove each other's files in progress.
    auto temporaryOf = [&](const std::string& relative) {
        const fs::path p = sharded / relative;
        return p.parent_path() / ("." + p.filename().string() + ".77-0-00000000.tmp");
    };
    for (const auto& f : files) {
        fs::create_directories(temporaryOf(f.relative).parent_path());
        nuvra::testing::writeFile(temporaryOf(f.relative), "partial");
    }
    std::set<std::string> seen;
    for (int k = 1; k <= 3; ++k) {
        auto run = runRestor(dir.path(), {"--list", "-", "-o", sharded.string(), "--shard",
                                          std::to_string(k) + "/3", "--json-out"},
                             dir.file("list.txt"));
        EXPECT_NE(run.status, 2) << run.err;
        for (const auto& [path, line] : batchOutput(run.out).files) {
            EXPECT_TRUE(seen.insert(path).second) << path;
            EXPECT_EQ(line["shard"], std::to_string(k) + "/3");
        }
        EXPECT_TRUE(fs::exists(sharded / ".restor" / ("journal-" + std::to_string(k) + "-of-3.jsonl")));
        if (k == 1) {
            std::size_t left = 0;
            for (const auto& f : files) left += fs::exists(temporaryOf(f.relative));
            EXPECT_GT(left, 0u);
            EXPECT_LT(left, files.size());
        }
    }
    EXPECT_TRUE(temporaryFiles(sharded).empty());
    EXPECT_EQ(seen.size(), files.size());

    const fs::path whole = dir.path() / "whole";
    runRestor(dir.path(), {"--list", dir.file("list.txt").string(), "-o", whole.string()});
    auto merged = batchOutput(runRestor(dir.path(), {"--summary", sharded.string(), "--json-out"}).out);
    auto single = batchOutput(runRestor(dir.path(), {"--summary", whole.string(), "--json-out"}).out);
    for (const char* key : {"finished", "outcomes", "errors", "bytes_in", "bytes_out"})
        EXPECT_EQ(merged.summary[key], single.summary[key]) << key;
    EXPECT_EQ(filesBelow(sharded), filesBelow(whole));

    auto text = runRestor(dir.path(), {"--summary", whole.string()});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("convertiti: " + std::to_string(files.size() - 3)), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Errori più frequenti"), std::string::npos);
}

TEST(BatchRun, UsageErrorsExitWithStatus2AndChangeNothing) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    makeTree(tree, 1);
    const std::string in = tree.string();
    const std::vector<std::vector<std::string>> cases = {
        {"-i", in, "-o", in},
        {"-i", in, "-o", in + "/sotto"},
        {"-i", in, "-o", (tree / "doc0.pdf").string()},
        {"-i", in, "-j", "0"},
        {"-i", in, "-j", "due"},
        {"-i", in, "--timeout", "-1"},
        {"-i", in, "--max-memory", "molta"},
        {"-i", in, "--shard", "4/3"},
        {"-i", in, "-l", "X"},
        {"--list", dir.file("list.txt").string()},
        {"--list", dir.file("missing.txt").string(), "-o", dir.file("o").string()},
        {"--list", "-", "-i", in, "-o", dir.file("o").string()},
        {"--summary", dir.path().string()},
    };
    for (const auto& args : cases) {
        auto run = runRestor(dir.path(), args);
        EXPECT_EQ(run.status, 2) << args[1] << " " << args.back() << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with("restor: ")) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "in-pdfa"));
    EXPECT_FALSE(fs::exists(tree / "sotto"));
}

// A list's common folder may be wide: an output folder inside it is fine unless a listed file
// lies below it, where an output could replace an input.
TEST(BatchRun, ListOutputMayLieInsideTheCommonFolderButNeverOverInputs) {
    TempDir dir;
    const fs::path tree = dir.path() / "in";
    fs::create_directories(tree / "sub");
    nuvra::testing::writeFile(tree / "a.pdf", textPdf("A"));
    nuvra::testing::writeFile(tree / "sub" / "a.pdf", textPdf("B"));
    nuvra::testing::writeFile(dir.file("list.txt"),
                              (tree / "a.pdf").string() + "\n" + (tree / "sub" / "a.pdf").string());
    auto refused = runRestor(dir.path(), {"--list", dir.file("list.txt").string(), "-o",
                                          (tree / "sub").string()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(readFile(tree / "sub" / "a.pdf"), textPdf("B"));

    auto run = runRestor(dir.path(), {"--list", dir.file("list.txt").string(), "-o",
                                      (tree / "convertiti/").string(), "--json-out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(batchOutput(run.out).files.size(), 2u);
    EXPECT_TRUE(fs::exists(tree / "convertiti" / "sub" / "a.pdf"));
    EXPECT_EQ(batchOutput(run.out).files["a.pdf"]["output"], (tree / "convertiti" / "a.pdf").string());
}

#endif // _WIN32
