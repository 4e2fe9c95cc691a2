// The scanner's tokens and what they stand for, as PDF readers take them.
#include "fixer/content/token_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixer/content/tokens.h"

namespace nuvra::fixer {
namespace {

TEST(ContentTokens, LayoutGivesBackEveryByteAndNulSeparates) {
    // The explicit length is needed because a string built from a bare literal stops at its first
    // NUL. 25 also counts the literal's closing NUL, so that input ends in a NUL which must come
    // back too.
    const std::vector<std::string> inputs = {
        "q 1 0 0 1 0 0 cm % note\r\n/F1 12 Tf (a (b) \\) c) Tj",
        std::string("BT\0ET /A\0B <41 42> [1 2]", 25),
        "<< /Lang (en) >> BDC\n EMC %", "(open \\", "<41",
    };
    for (const auto& in : inputs) {
        std::string joined;
        scanContentWithLayout(in, [&](const ContentToken& t) { joined += t.text; });
        EXPECT_EQ(joined, in);
    }
    std::vector<std::string> words;
    scanContent(std::string("BT\0ET /A\0B", 10),
                [&](const ContentToken& t) { words.emplace_back(t.text); });
    EXPECT_EQ(words, (std::vector<std::string>{"BT", "ET", "/A", "B"}));
}

TEST(ContentTokens, WordKinds) {
    // A number has an optional sign, at least one digit and at most one point, and no exponent. A
    // word that is neither a number nor a keyword counts as an Operator, even a lone sign or
    // point.
    const std::vector<std::pair<std::string, WordKind>> rows = {
        {"12", WordKind::Integer},   {"-3", WordKind::Integer}, {"+0", WordKind::Integer},
        {"5.", WordKind::Real},      {".5", WordKind::Real},    {"-.5", WordKind::Real},
        {"1.25", WordKind::Real},    {"true", WordKind::Boolean}, {"null", WordKind::Null},
        {".", WordKind::Operator},   {"+.", WordKind::Operator}, {"-", WordKind::Operator},
        {"1e5", WordKind::Operator}, {"2.5.1", WordKind::Operator}, {"Tj", WordKind::Operator},
    };
    for (const auto& [word, kind] : rows) EXPECT_EQ(wordKind(word), kind) << word;
}

TEST(ContentTokens, NameAndStringValues) {
    EXPECT_EQ(nameValue("/A#20B"), "/A B");
    // A "#" that escapes nothing is kept as the NUL mark the name writer turns back into "#".
    EXPECT_EQ(nameValue("/A#zz"), std::string("/A\0zz", 5));
    // The literal is split because "\04" would be one octal escape.
    EXPECT_EQ(nameValue("/A#4"), std::string("/A\0" "4", 4));
    // #00 would decode to the same NUL that marks a kept "#", so the name has no value here.
    EXPECT_EQ(nameValue("/A#00"), std::nullopt);
    // Viewers take a "#" that escapes nothing for itself.
    EXPECT_EQ(viewerNameValue("/A#20B#zz#4"), "/A B#zz#4");
    EXPECT_EQ(viewerNameValue("/A#00"), std::string("/A\0", 3));

    EXPECT_EQ(literalStringValue("(a\\(b\\)\\n\\101\\7x)"), "a(b)\nA\7x");
    EXPECT_EQ(literalStringValue("(line\r\nnext\\\r\njoined)"), "line\nnextjoined");
    // An octal escape takes at most three digits: \005 is one byte and the 3 stays text.
    EXPECT_EQ(literalStringValue("(\\0053)"), "\0053");
    EXPECT_EQ(literalStringValue("(open"), "open");

    // A last digit without a partner gets a 0 after it: 4 becomes 0x40, "@".
    EXPECT_EQ(hexStringValue("<41 42\n4>"), "AB@");
    EXPECT_EQ(hexStringBytes("<41 42\n4>"), 3u);
    EXPECT_EQ(hexStringFault("<41 42>"), std::string_view::npos);
    // The fault is an index into the whole token, with "<" at 0.
    EXPECT_EQ(hexStringFault("<4g1>"), 2u);
    EXPECT_EQ(hexStringFault(std::string("<4\0" "1>", 5)), std::string_view::npos);
}

TEST(ContentTokens, ReaderHandsOverTokensOneAtATime) {
    ContentTokenReader reader("1 0 0 RG % c\n BI /W 1 ID");
    std::vector<std::string> got;
    while (auto token = reader.next()) got.emplace_back(token->text);
    EXPECT_EQ(got, (std::vector<std::string>{"1", "0", "0", "RG", "BI", "/W", "1", "ID"}));
    // The position is a byte offset: byte 2 is the first "0".
    reader.seek(2);
    EXPECT_EQ(reader.next()->text, "0");
}

} // namespace
} // namespace nuvra::fixer
