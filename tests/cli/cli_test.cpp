/*
 * Exercises the command line inside the test process. An argument list goes to run() with two
 * string streams, and either a fake converter that records its call or the real engine; the tests
 * then compare the exit status, both streams and the files left in a temporary folder. The status
 * is empty when there is no command-line work, 0 on success, 1 on a failed run and 2 on an option
 * error. The fake's call count shows whether an error was caught before the conversion began.
 */
#include "cli/cli.h"

#include <cctype>
#include <sstream>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/expected_listing.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace nuvra::cli {
namespace {

namespace fs = std::filesystem;
using nuvra::testing::helloPdf;
using nuvra::testing::readFile;
using nuvra::testing::TempDir;
using nuvra::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// `status` has three kinds of answer to tell apart: no value is not the same as 0, because it
// means that run() found nothing to do.
struct Outcome {
    std::optional<int> status;
    std::string out, err;
};

// A converter that records its call and returns a fixed result.
struct FakeConverter {
    std::optional<std::string> failure; // error message, or success
    // Never reset, so a test that runs several times with one fake checks the total.
    int calls = 0;
    std::string input, output;
    // These hold the latest call only, and keep older values when a run stops before converting.
    fixer::ConversionOptions options;

    // The function captures `this`, so the fake must stay alive and in place while it is used.
    // `failure` is read at each call, so it may be set after fn() as well as before.
    Converter fn() {
        return [this](const std::string& in, const std::string& out,
                      fixer::ConversionOptions o) -> Status {
            ++calls;
            input = in;
            output = out;
            options = o;
            if (failure) return fail(*failure);
            return {};
        };
    }
};

Outcome runWith(const std::vector<std::string>& args, const Converter& convert) {
    std::ostringstream out, err;
    Outcome o;
    o.status = run(args, out, err, convert);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Leaving out the fourth argument makes run() use its own converter, so these runs go through the
// real engine.
Outcome runReal(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Outcome o;
    o.status = run(args, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Gives the last line without its line break. For "a\nb\n" the size is 4 and end is 3; the search
// back from index 2 finds the break at 1, so one character is taken from index 2: "b".
std::string lastLine(const std::string& text) {
    auto end = text.size() - (text.ends_with('\n') ? 1 : 0);
    // Starting at end - 1 skips the final break. For an empty text the subtraction wraps to the
    // largest value, which rfind accepts, and the result is an empty line.
    auto start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(Cli, HelpListingIsExactAndWinsOverEverythingElse) {
    FakeConverter fake;
    // Help is given first, last, with a value and beside other options; a.pdf does not exist, so
    // help must be answered before the input is opened.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-i", "a.pdf", "--json-out", "-h"}, {"--help=true", "--ua"}}) {
        auto o = runWith(args, fake.fn());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "Uso di restor in modalità command-line:\n");
        EXPECT_EQ(o.err, testing::kExpectedListing);
    }
    EXPECT_EQ(fake.calls, 0);
}

TEST(Cli, OptionErrorsExitWithTwoAndListTheOptions) {
    FakeConverter fake;
    // The last row has no input, yet its empty level gives 2 and not an empty status: a bad level
    // is reported before the missing input is considered.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-i", "a.pdf", "-z"}, {"-i"}, {"--ua=maybe", "-i", "a.pdf"}, {"--level"},
             {"a.pdf"}, {"-i", "a.pdf", "-output", "x.pdf"}, {"-i", "a.pdf", "-level", "A"},
             {"-i", "a.pdf", "-l", "x"}, {"-i", "a.pdf", "--level=AB"}, {"-l", ""}}) {
        auto o = runWith(args, fake.fn());
        EXPECT_EQ(o.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(o.out, "");
        EXPECT_THAT(o.err, StartsWith("restor: "));
        EXPECT_TRUE(o.err.ends_with(testing::kExpectedListing));
    }
    EXPECT_EQ(fake.calls, 0);
}

TEST(Cli, WithoutInputThereIsNoCommandLineWork) {
    FakeConverter fake;
    // An input given as an empty text counts as no input, and valid options alone do not start any
    // work.
    for (auto args : std::vector<std::vector<std::string>>{
             {}, {"--ua"}, {"--receipt", "--json-out", "-l", "A"}, {"--input="}, {"-l", "u"}}) {
        auto o = runWith(args, fake.fn());
        EXPECT_FALSE(o.status.has_value()) << ::testing::PrintToString(args);
        EXPECT_EQ(o.out + o.err, "");
    }
    EXPECT_EQ(fake.calls, 0);
}

TEST(Cli, SuccessUsesDefaultOutputAndBuildsTheOptionsRecord) {
    TempDir dir;
    const auto input = dir.file("a.pdf").string();
    // The file has to exist because run() opens it before it converts; its content is free, as the
    // fake never reads it.
    writeFile(input, "%PDF-1.4 stand-in");
    FakeConverter fake;
    auto o = runWith({"-i", input, "-l", "U", "--ua"}, fake.fn());
    EXPECT_EQ(o.status, 0);
    // The level is echoed as typed, and the default output adds to the whole name: a.pdf becomes
    // a.pdf.pdfa.pdf.
    EXPECT_EQ(o.out, "Avvio conversione in modalità CLI...\nInput: " + input +
                         "\nLevel: U\nUA: true\nConversione completata con successo: " + input +
                         ".pdfa.pdf\n");
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.input, input);
    EXPECT_EQ(fake.output, input + ".pdfa.pdf");
    // No argument above names the title, the author, Optimize or MaxDepth, so these checks pin the
    // values that run() fills in by itself.
    EXPECT_EQ(fake.options.Title, "");
    EXPECT_EQ(fake.options.Author, "");
    EXPECT_EQ(fake.options.Level, fixer::rules::Level::U);
    EXPECT_TRUE(fake.options.ApplyPDFUA);
    EXPECT_FALSE(fake.options.Optimize);
    EXPECT_EQ(fake.options.MaxDepth, 100);
    EXPECT_FALSE(fs::exists(input + ".pdfa.pdf.receipt.json")); // not asked for
}

TEST(Cli, JsonOutIsOneLineWithoutStartMessage) {
    TempDir dir;
    const auto input = dir.file("a.pdf").string();
    writeFile(input, "x");
    FakeConverter fake;
    const auto output = dir.file("b.pdf").string();
    auto o = runWith({"--json-out", "-i", input, "-o", output}, fake.fn());
    EXPECT_EQ(o.status, 0);
    // Each value as a JSON string (a Windows path's back slashes are escaped).
    const auto quoted = [](const std::string& text) { return nlohmann::json(text).dump(); };
    // The line is built by hand because its layout is part of the check: dumping a JSON object
    // would sort the keys and leave out the blanks after the commas.
    EXPECT_EQ(o.out, "{\"status\":\"SUCCESS\", \"message\":" +
                         quoted("Conversione completata con successo: " + output) +
                         ", \"input\":" + quoted(input) + ", \"output\":" + quoted(output) + "}\n");
    EXPECT_EQ(o.err, "");
}

TEST(Cli, JsonLineEscapesAndParses) {
    const std::string windowsPath = "C:\\dati\\qualità \"1\".pdf";
    // The input mixes the cases that need escaping (line break, tab, control character 1,
    // backslash, quote) with an accented letter, which stays as plain UTF-8.
    const std::string line =
        jsonResultLine(false, "Errore:\n\ttab\x01", windowsPath, windowsPath + ".pdfa.pdf");
    EXPECT_EQ(line, "{\"status\":\"ERROR\", \"message\":\"Errore:\\n\\ttab\\u0001\", "
                    "\"input\":\"C:\\\\dati\\\\qualità \\\"1\\\".pdf\", "
                    "\"output\":\"C:\\\\dati\\\\qualità \\\"1\\\".pdf.pdfa.pdf\"}\n");
    // Reading the line back shows that the escapes restore the same text, which the comparison
    // above cannot prove.
    auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["input"], windowsPath);
    EXPECT_EQ(parsed["message"], "Errore:\n\ttab\x01");
    EXPECT_EQ(parsed["status"], "ERROR");
}

TEST(Cli, UnreadableInputIsReportedWithTheOutputAsTyped) {
    TempDir dir;
    const auto input = dir.file("missing.pdf").string();
    FakeConverter fake;
    // The same missing file is run twice because the message goes to standard error in text mode
    // and to standard output in JSON mode.
    auto text = runWith({"-i", input, "--receipt"}, fake.fn());
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "ERRORE: Errore nell'apertura del file di input: open " + input +
                            ": No such file or directory\n");
    auto json = runWith({"-i", input, "--json-out"}, fake.fn());
    EXPECT_EQ(json.status, 1);
    auto parsed = nlohmann::json::parse(json.out);
    // No -o was given, and the default name is not filled in when the input cannot be opened. A
    // failure during the conversion does report it, as RealEngineFailures shows.
    EXPECT_EQ(parsed["output"], "");
    EXPECT_EQ(parsed["status"], "ERROR");
    EXPECT_EQ(fake.calls, 0);
    EXPECT_TRUE(fs::is_empty(dir.path())); // no receipt, nothing created
}

// A failed conversion never reaches the output path, so the command line removes nothing there:
// an earlier good output, a link, a folder or the input itself all stay as they were.
TEST(Cli, FailureRemovesNothing) {
    TempDir dir;
    const auto input = dir.file("a.pdf").string();
    const std::string original = "%PDF-1.4 original";
    writeFile(input, original);
    fs::create_directory(dir.file("sub"));
    // A hard link is a second name for the same data, so the path differs from the input's
    // although a write through it would change the input.
    fs::create_hard_link(input, dir.file("hard.pdf"));
    fs::create_directory(dir.file("folder.pdf"));
    writeFile(dir.file("old.pdf"), "earlier output");
    // The list covers an older output, the input under its own name, the input through a detour,
    // its hard link and a folder.
    std::vector<std::string> outputs{
        dir.file("old.pdf").string(), input, (dir.path() / "sub" / ".." / "a.pdf").string(),
        dir.file("hard.pdf").string(), dir.file("folder.pdf").string()};
#ifndef _WIN32
    // (MinGW's std::filesystem makes no symbolic links; Windows allows them only to a privilege.)
    fs::create_symlink(input, dir.file("link.pdf"));
    outputs.push_back(dir.file("link.pdf").string());
#endif

    FakeConverter fake;
    // The fake fails without touching any file, so whatever disappears or changes below was done
    // by run() itself.
    fake.failure = "error processing fonts: boom";
    for (const std::string& output : outputs) {
        auto o = runWith({"-i", input, "-o", output}, fake.fn());
        EXPECT_EQ(o.status, 1) << output;
        EXPECT_EQ(o.err, "ERRORE: Errore durante la conversione: error processing fonts: boom\n");
        // symlink_status looks at the link and not at its target. A check that followed it would
        // ask about the input instead.
        EXPECT_TRUE(fs::exists(fs::symlink_status(output))) << output;
        // All rounds share this input, so the test stops at the first output that damages it.
        ASSERT_EQ(readFile(input), original) << output;
    }
    EXPECT_EQ(readFile(dir.file("old.pdf")), "earlier output");
}

TEST(Cli, LevelIsBUOrAInEitherCase) {
    TempDir dir;
    const auto input = dir.file("a.pdf").string();
    writeFile(input, "%PDF-1.4 stand-in");
    FakeConverter fake;
    const std::pair<std::string, fixer::rules::Level> levels[] = {
        {"b", fixer::rules::Level::B}, {"B", fixer::rules::Level::B},
        {"u", fixer::rules::Level::U}, {"U", fixer::rules::Level::U},
        {"a", fixer::rules::Level::A}, {"A", fixer::rules::Level::A}};
    for (const auto& [level, parsed] : levels) {
        auto o = runWith({"-i", input, "-l", level}, fake.fn());
        EXPECT_EQ(o.status, 0) << level << o.err;
        EXPECT_EQ(fake.options.Level, parsed) << level;
    }
    // An empty level is refused here and does not fall back to the default B.
    for (std::string level : {"x", "", "AB", "pdfa", "1"}) {
        auto o = runWith({"-i", input, "--level=" + level}, fake.fn());
        EXPECT_EQ(o.status, 2) << level;
        EXPECT_THAT(o.err, StartsWith("restor: valore non valido \"" + level + "\""));
    }
    // Six accepted spellings made six calls; the five refused ones added none.
    EXPECT_EQ(fake.calls, 6);
}

TEST(Cli, ReceiptRecordsNestedErrorAndLevelAsTyped) {
    TempDir dir;
    const auto input = dir.file("R&D.pdf").string();
    writeFile(input, "x");
    FakeConverter fake;
    fake.failure = "initial validation failed: the document is encrypted. PDF/A files cannot be "
                   "encrypted";
    auto o = runWith({"-i", input, "--receipt", "-l", "A", "--ua"}, fake.fn());
    EXPECT_EQ(o.status, 1);
    auto receipt = nlohmann::json::parse(readFile(input + ".pdfa.pdf.receipt.json"));
    // The receipt holds the converter's own message after "ERROR: ", without the Italian words
    // that the terminal shows before it.
    EXPECT_EQ(receipt["status"], "ERROR: " + *fake.failure);
    EXPECT_EQ(receipt["pdfa_level"], "A");
    EXPECT_EQ(receipt["pdfua_applied"], true);
    // Only the file names are recorded, not their folders.
    EXPECT_EQ(receipt["input_file"], "R&D.pdf");
    EXPECT_EQ(receipt["output_file"], "R&D.pdf.pdfa.pdf");
    EXPECT_THAT(readFile(input + ".pdfa.pdf.receipt.json"), HasSubstr("R\\u0026D.pdf"));
    // Five of the seven fields are checked above; the count makes an added or dropped field show
    // up.
    EXPECT_EQ(receipt.size(), 7u);
}

// A receipt asked for and not written fails the run, leaving no partial or temporary file.
TEST(Cli, ReceiptThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const auto output = dir.file("out.pdf").string();
    fs::create_directory(output + ".receipt.json"); // the receipt's path is taken by a folder
    writeFile(dir.file("a.pdf"), "%PDF-1.4 stand-in");
    FakeConverter fake;
    auto o = runWith({"-i", dir.file("a.pdf").string(), "-o", output, "--receipt"}, fake.fn());
    // The fake converter succeeds, so this status comes from the receipt alone.
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, StartsWith("ERRORE: Errore nella scrittura della ricevuta: "));
    // The two entries are a.pdf and the folder, as the fake writes no output. A forgotten
    // temporary file would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The cases below go through the real engine with failures built here, independent of what
// the conversion stages do to a document.
TEST(Cli, RealEngineFailures) {
    TempDir dir;
    writeFile(dir.file("garbage.pdf"), "this is not a PDF at all");
    writeFile(dir.file("empty.pdf"), "");
    writeFile(dir.file("hello.pdf"), helloPdf());
    // This sits at the default output path of garbage.pdf, to show that a failed run keeps an
    // older file.
    writeFile(dir.file("garbage.pdf.pdfa.pdf"), "left over");
    // Names are relative to the temporary folder, and an empty `output` means that -o is left out.
    struct Case {
        std::string input, output, messageStart;
    } cases[] = {
        {"garbage.pdf", "", "Errore durante la conversione: error reading PDF context: "},
        {"empty.pdf", "", "Errore durante la conversione: error reading PDF context: "},
        {"hello.pdf", "hello.pdf", "Errore durante la conversione: input and output paths cannot "
                                   "be the same"},
        {"hello.pdf", "missing/out.pdf",
         "Errore durante la conversione: unable to create output file: "},
    };
    for (const auto& c : cases) {
        const std::string input = dir.file(c.input).string();
        const std::string before = readFile(input);
        std::vector<std::string> args = {"--json-out", "--receipt", "-i", input};
        if (!c.output.empty()) args.insert(args.end(), {"-o", dir.file(c.output).string()});
        auto o = runReal(args);
        EXPECT_EQ(o.status, 1) << c.input;
        // Only the last line is parsed, so anything printed before the result does not matter.
        auto line = nlohmann::json::parse(lastLine(o.out));
        EXPECT_EQ(line["status"], "ERROR");
        EXPECT_THAT(line["message"].get<std::string>(), StartsWith(c.messageStart));
        // Taken from the result line, because the rows without -o learn their default path from
        // it.
        const std::string output = line["output"];
        EXPECT_EQ(readFile(input), before) << c.input;
        // An output that was there before is kept as it was; none is created.
        if (output != input && fs::path(output).filename() == "garbage.pdf.pdfa.pdf") {
            EXPECT_EQ(readFile(output), "left over");
        } else if (output != input) {
            // Reached by the empty.pdf row and by the one whose folder is missing.
            EXPECT_FALSE(fs::exists(output)) << output;
        }
        // The rows without -o both fail while reading the PDF, so one expected start serves for
        // both receipts.
        if (c.output.empty()) {
            auto receipt = nlohmann::json::parse(readFile(output + ".receipt.json"));
            EXPECT_THAT(receipt["status"].get<std::string>(),
                        StartsWith("ERROR: error reading PDF context: "));
        }
    }
}

TEST(Cli, RealEngineConvertsWithLevelAsTyped) {
    TempDir dir;
    const auto input = dir.file("hello.pdf").string();
    writeFile(input, helloPdf());
    auto o = runReal({"-i", input, "-l", "u", "--receipt"});
    // Stops here on failure, because the files read below exist only after a good run.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(lastLine(o.out), "Conversione completata con successo: " + input + ".pdfa.pdf");
    EXPECT_THAT(readFile(input + ".pdfa.pdf"), StartsWith("%PDF-1.7"));
    auto receipt = nlohmann::json::parse(readFile(input + ".pdfa.pdf.receipt.json"));
    EXPECT_EQ(receipt["status"], "SUCCESS");
    // The letter keeps the case it was typed in, although both cases select the same level.
    EXPECT_EQ(receipt["pdfa_level"], "u");
}

// A conversion whose output fails its PDF/A-2 check names the rules in the JSON line and receipt.
TEST(Cli, RulesAnOutputBrokeAreReportedInTheJsonLineAndTheReceipt) {
    TempDir dir;
    const auto input = dir.file("in.pdf").string();
    writeFile(input, helloPdf());
    // The inner error carries the rule numbers as a list beside its message, so the JSON line and
    // the receipt need not pick them out of the text.
    auto broken = [](const std::string&, const std::string&, fixer::ConversionOptions) -> Status {
        return fail("error checking the output",
                    Error("the output is not PDF/A-2B: it breaks rules 6.1.2-1 (file header), "
                          "6.8-2 (file dictionary with EF)",
                          {"6.1.2-1", "6.8-2"}));
    };
    auto o = runWith({"-i", input, "--json-out", "--receipt"}, broken);
    EXPECT_EQ(o.status, 1);
    auto line = nlohmann::json::parse(lastLine(o.out));
    EXPECT_EQ(line["status"], "ERROR");
    EXPECT_EQ(line["rules"], nlohmann::json::array({"6.1.2-1", "6.8-2"}));
    auto receipt = nlohmann::json::parse(readFile(input + ".pdfa.pdf.receipt.json"));
    EXPECT_EQ(receipt["pdfa_rules_broken"], nlohmann::json::array({"6.1.2-1", "6.8-2"}));

    // Other failures keep the line and the receipt as they were.
    FakeConverter plain;
    // This run uses the same paths, so its receipt must replace the earlier one entirely; a
    // leftover rules field would show here.
    plain.failure = "error reading PDF context: damaged";
    auto other = runWith({"-i", input, "--json-out", "--receipt"}, plain.fn());
    EXPECT_FALSE(nlohmann::json::parse(lastLine(other.out)).contains("rules"));
    EXPECT_FALSE(nlohmann::json::parse(readFile(input + ".pdfa.pdf.receipt.json")).contains("pdfa_rules_broken"));
}

// A tagged input whose only element has a type of its producer's own becomes PDF/A-2a: the type
// is mapped to a standard one, and the output passes its check.
TEST(Cli, RealEngineMapsStructureTypesOfItsOwnAtLevelA) {
    TempDir dir;
    const auto input = dir.file("tagged.pdf").string();
    const auto output = dir.file("out.pdf").string();
    writeFile(input, nuvra::testing::alteredPdf(helloPdf(), [](QPDF& pdf) {
        // The element and the tree refer to each other, so both must be indirect objects: direct
        // ones are held by value and cannot form a cycle.
        auto element = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructElem /S /Body >>"));
        auto tree = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>"));
        tree.replaceKey("/K", element);
        element.replaceKey("/P", tree);
        pdf.getRoot().replaceKey("/StructTreeRoot", tree);
        pdf.getRoot().replaceKey("/MarkInfo", QPDFObjectHandle::parse("<< /Marked true >>"));
    }));
    auto o = runReal({"-i", input, "-o", output, "-l", "A"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Checks the written file in a separate run, at the same level it was converted to.
    EXPECT_EQ(runReal({"--check", output, "-l", "A"}).status, 0);
}

} // namespace
} // namespace nuvra::cli
