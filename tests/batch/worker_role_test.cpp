// The command line of a Windows worker: every argument comes back as written (paths with blanks,
// accents, backslashes before a quote or at the end), and a worker's arguments give back the
// task and the choices that made them.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/paths.h"
#endif

#include "batch/worker_role.h"

using namespace nuvra::batch;

namespace {

#ifdef _WIN32
// The arguments CommandLineToArgvW reads from `commandLine`, as UTF-8.
std::vector<std::string> splitBySystem(const std::string& commandLine) {
    int count = 0;
    // The converted text outlives the call because a temporary lasts to the end of the full
    // expression.
    wchar_t** words = ::CommandLineToArgvW(nuvra::platform::wideText(commandLine).c_str(), &count);
    std::vector<std::string> args;
    // Each word is copied out before the free below, since the pointers and their text share one
    // system block.
    for (int k = 0; k < count; ++k) args.push_back(nuvra::platform::utf8Text(words[k]));
    ::LocalFree(words);
    return args;
}
#endif

} // namespace

TEST(WorkerRole, ArgumentsAreQuotedForTheWindowsParser) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"b", "b"},
        {"C:\\archivio\\a.pdf", "C:\\archivio\\a.pdf"}, // backslashes without a quote stay as they are
        {"", "\"\""},
        {"C:\\Documenti utente\\lettera n° 1 – perché.pdf",
         "\"C:\\Documenti utente\\lettera n° 1 – perché.pdf\""},
        {"C:\\con spazi\\", "\"C:\\con spazi\\\\\""},  // doubled before the closing quote
        {"\\\\server\\share 1\\\\", "\"\\\\server\\share 1\\\\\\\\\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b c", "\"a\\\\\\\"b c\""},              // one backslash before a quote: three
        {"tab\tqui", "\"tab\tqui\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
#ifdef _WIN32
        // The argument stands between two others: the system reads the first word by different
        // rules, and the last one shows that the quoting closed where it should.
        const auto back = splitBySystem("restor.exe " + quoteArgument(c.argument) + " fine");
        EXPECT_EQ(back, (std::vector<std::string>{"restor.exe", c.argument, "fine"})) << c.argument;
#endif
    }
}

TEST(WorkerRole, ArgumentsCarryEveryCombinationOfChoices) {
    const Task task{"C:\\in put\\città\\a b.pdf", "C:\\out\\città\\a b.pdf"};
    for (const char* level : {"b", "u", "a"})
        for (int bits = 0; bits < 8; ++bits) {
            // The three bits run through all eight switch settings for a level: 5 is binary 101,
            // so ua and receipt are on and subsetFonts is off.
            ConversionChoices choices;
            choices.level = level;
            choices.ua = bits & 1;
            choices.subsetFonts = bits & 2;
            choices.receipt = bits & 4;
            const std::string line = workerCommandLine("C:\\Programmi\\Restor\\restor.exe", task, choices);
#ifdef _WIN32
            const auto args = splitBySystem(line);
#else
            // Without the system's parser the words are listed by hand, and only the start of the
            // line is checked. The program path is quoted although it has no blank.
            const std::vector<std::string> args = {"restor", "--batch-worker", level,
                                                   optionsWord(choices), task.input, task.output};
            EXPECT_TRUE(line.starts_with("\"C:\\Programmi\\Restor\\restor.exe\" --batch-worker "))
                << line;
#endif
            const auto request = parseWorkerArguments(args);
            ASSERT_TRUE(request) << line;
            EXPECT_EQ(request->task.input, task.input);
            EXPECT_EQ(request->task.output, task.output);
            EXPECT_EQ(optionsWord(request->choices), optionsWord(choices));
            EXPECT_EQ(request->choices.level, level);
        }
}

TEST(WorkerRole, ArgumentsOfNoWorkerAreRefused) {
    const std::string word = optionsWord(ConversionChoices{});
    // Each row departs from the accepted list at the end in one place: a word missing or added, a
    // misspelt switch, a capital level, a switch value of 2, an empty input.
    const std::vector<std::vector<std::string>> cases = {
        {"restor", "--batch-worker", "b", word, "in.pdf"},
        {"restor", "--batch-worker", "b", word, "in.pdf", "out.pdf", "extra"},
        {"restor", "--batch-work", "b", word, "in.pdf", "out.pdf"},
        {"restor", "--batch-worker", "B", word, "in.pdf", "out.pdf"},
        {"restor", "--batch-worker", "b", "ua=2,subset-fonts=0,receipt=0", "in.pdf", "out.pdf"},
        {"restor", "--batch-worker", "b", word, "", "out.pdf"},
    };
    for (const auto& args : cases) EXPECT_FALSE(parseWorkerArguments(args)) << args[2] << " " << args[3];
    // This shows that the refusals come from those changes and not from `word`.
    EXPECT_TRUE(parseWorkerArguments({"restor", "--batch-worker", "b", word, "in.pdf", "out.pdf"}));
}
