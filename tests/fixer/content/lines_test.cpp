// Content read line by line: white space as the line passes see it (ASCII and Unicode spaces).
#include "fixer/content/lines.h"

#include <gtest/gtest.h>

namespace nuvra::fixer {
namespace {

TEST(TrimWhiteSpace, AsciiAndUnicodeSpaces) {
    EXPECT_EQ(trimWhiteSpace(" \t\r\v\f q \n"), "q");
    EXPECT_EQ(trimWhiteSpace("\xE2\x80\x83" "EMC" "\xE3\x80\x80\xC2\x85"), "EMC");
    EXPECT_EQ(trimWhiteSpace("\xC2\xA9"), "\xC2\xA9"); // a non-space two-byte character stays
    EXPECT_EQ(trimWhiteSpace(" \xC2\xA0 "), "");
    EXPECT_EQ(splitFields(" /F1\xC2\xA0 12\tTf "),
              (std::vector<std::string_view>{"/F1", "12", "Tf"}));
}

} // namespace
} // namespace nuvra::fixer
