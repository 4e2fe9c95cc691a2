#pragma once
// A light look at content streams: their tokens outside strings and comments, without parsing
// operands. Enough to tell which operators and names a content stream uses.

#include <functional>
#include <string>
#include <string_view>

#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Calls `token` for each name ("/Im1", slash included), operator or number of `data`, in order.
// Literal strings, hexadecimal strings and comments are skipped, and each string or array
// delimiter counts as a token of its own ("[", "]", "<<", ">>", "(" for a whole string).
void forEachContentToken(std::string_view data, const std::function<void(std::string_view)> &token);

// The resource dictionary a page uses: its own or the nearest one up the page tree (null if none).
Object pageResources(Object page);

} // namespace nuvra::fixer
