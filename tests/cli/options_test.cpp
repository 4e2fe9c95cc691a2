/*
 * Tests the option parser on its own, with a small set of three text options and three flags. Each
 * case parses its words into a fresh set, then reads the values back by name or looks for the
 * offending word in the error message. The words accepted as true or false are tested directly.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace nuvra::cli {
namespace {

// Returns a new set for each case because parse() stores its results in the set, and values from
// one case would leak into the next. A short letter of 0 means that the option has only its long
// name.
OptionSet sampleSet() {
    OptionSet set;
    set.addText("input", 'i', "", "in");
    set.addText("output", 'o', "", "out");
    set.addText("level", 'l', "B", "lvl");
    set.addFlag("ua", 0, "ua");
    set.addFlag("json-out", 0, "json");
    set.addFlag("help", 'h', "help");
    return set;
}

struct Parsed {
    std::string input, output, level;
    bool ua = false, json = false, help = false;
    // Lets one comparison cover all six values, so a case also fails when an option it never named
    // has changed.
    bool operator==(const Parsed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Parsed.
void PrintTo(const Parsed& p, std::ostream* os) {
    *os << "{input=" << p.input << " output=" << p.output << " level=" << p.level
        << " ua=" << p.ua << " json=" << p.json << " help=" << p.help << "}";
}

TEST(Options, AcceptedSyntax) {
    struct Case {
        std::vector<std::string> args;
        Parsed expected;
    } cases[] = {
        {{}, {"", "", "B"}},
        {{"--input", "a.pdf"}, {"a.pdf", "", "B"}},
        {{"--input=a.pdf", "--output=b=c.pdf"}, {"a.pdf", "b=c.pdf", "B"}},
        {{"-i", "a.pdf", "-o", "b.pdf", "-l", "u"}, {"a.pdf", "b.pdf", "u"}},
        {{"-ia.pdf", "-l=A"}, {"a.pdf", "", "A"}},
        {{"--input", "--ua"}, {"--ua", "", "B"}}, // a text option takes the next word as it is
        {{"--ua", "--json-out", "-h"}, {"", "", "B", true, true, true}},
        {{"--ua=true", "--json-out=false"}, {"", "", "B", true, false}},
        {{"--ua=1", "--json-out=T", "-h=TRUE"}, {"", "", "B", true, true, true}},
        {{"--ua", "--ua=f", "--json-out=True", "--json-out=0"}, {"", "", "B"}},
        {{"-i", "a.pdf", "-i", "b.pdf"}, {"b.pdf", "", "B"}},
        {{"-hi", "a.pdf"}, {"a.pdf", "", "B", false, false, true}},
        {{"--input=", "--"}, {"", "", "B"}},
    };
    for (const auto& c : cases) {
        OptionSet set = sampleSet();
        auto r = set.parse(c.args);
        ASSERT_TRUE(r) << ::testing::PrintToString(c.args) << ": " << r.error().message();
        Parsed got{set.text("input"), set.text("output"), set.text("level"),
                   set.flag("ua"),    set.flag("json-out"), set.flag("help")};
        EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.args);
    }
}

TEST(Options, RejectedSyntax) {
    struct Case {
        std::vector<std::string> args;
        const char* diagnosticContains;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--bogus=1"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"-hx"}, "-x"},
        {{"--ui"}, "--ui"},
        {{"--receipt"}, "--receipt"}, // not defined in this set
        {{"--"
          "=x"},
         "--"},
        {{"--input"}, "--input"},
        {{"-o", "b.pdf", "-i"}, "-i"},
        // A word that is no option is never ignored: each of these once ran with a wrong value.
        {{"-output", "x"}, "x"},    // read as -o utput, then the stray x
        {{"-level", "A"}, "A"},     // read as -l evel, then the stray A
        {{"--input=", "x"}, "x"},
        {{"--ua", "false"}, "false"}, // a bare flag never takes the next word
        {{"word", "-i", "a.pdf"}, "word"},
        {{"-i", "a.pdf", "-"}, "-"},
        {{"-i", "a.pdf", "--", "--bogus"}, "--bogus"},
        {{"--", "-i", "a.pdf"}, "-i"},
        {{"--ua=yes"}, "yes"},
        {{"--ua="}, "--ua"},
        {{"-h=maybe"}, "maybe"},
    };
    for (const auto& c : cases) {
        OptionSet set = sampleSet();
        auto r = set.parse(c.args);
        // Must stop the test, because the error read below exists only when parsing failed.
        ASSERT_FALSE(r) << ::testing::PrintToString(c.args);
        EXPECT_NE(r.error().message().find(c.diagnosticContains), std::string::npos)
            << r.error().message();
    }
}

TEST(Options, TruthWords) {
    for (const char* w : {"1", "t", "T", "TRUE", "true", "True"}) {
        // Starts as the opposite of the expected value, so the check also proves that the variable
        // was written.
        bool v = false;
        EXPECT_TRUE(parseTruthWord(w, v) && v) << w;
    }
    for (const char* w : {"0", "f", "F", "FALSE", "false", "False"}) {
        bool v = true;
        EXPECT_TRUE(parseTruthWord(w, v) && !v) << w;
    }
    // The spellings are a fixed list and not a comparison that ignores case: tRUE is refused.
    for (const char* w : {"", "yes", "no", "tRUE", "2", "on"}) {
        bool v = false;
        EXPECT_FALSE(parseTruthWord(w, v)) << w;
    }
}

} // namespace
} // namespace nuvra::cli
