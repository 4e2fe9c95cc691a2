#pragma once
// What the tokens of a content stream stand for: the kind of a word (a number, a keyword, an
// operator), the bytes of a name and of a string. The scanner hands over raw text; the few
// readers that need values (the repair pass, the salvage, the check's string limit) decode
// them here, as PDF readers do.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::fixer {

enum class WordKind { Integer, Real, Boolean, Null, Operator };

// An integer is [+-]?[0-9]+, a real [+-]?([0-9]+.[0-9]* | .[0-9]+); true, false and null are
// keywords; any other word is an operator.
WordKind wordKind(std::string_view word);

// The bytes of a name token ("/A#20B": "/A B"), slash included. A "#" that two hexadecimal
// digits do not follow stands for itself and is kept as a NUL byte, the mark the library's name
// writer turns back into "#"; nothing when an escape gives a NUL byte, which no name may hold.
std::optional<std::string> nameValue(std::string_view raw);

// The bytes of a name token as viewers read it, slash included: "#" and two hexadecimal digits
// give one byte, any other "#" stands for itself (a NUL byte that an escape gives is kept).
std::string viewerNameValue(std::string_view raw);

// The bytes a literal string token ("(...)", parentheses included, the closing one possibly
// missing) stands for: escapes decoded, each end of line read as one line feed.
std::string literalStringValue(std::string_view raw);

// The bytes a hexadecimal string token ("<...>") stands for; an odd last digit is followed by 0.
std::string hexStringValue(std::string_view raw);
// The number of those bytes, without making them.
std::size_t hexStringBytes(std::string_view raw);

// The offset in a hexadecimal string token of its first byte that is neither a hexadecimal
// digit, white space nor the closing ">": where a reader stops reading it. npos when none.
std::size_t hexStringFault(std::string_view raw);

} // namespace nuvra::fixer
