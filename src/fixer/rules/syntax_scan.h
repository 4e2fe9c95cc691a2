#pragma once
// One linear pass over a PDF file's bytes as stored, reporting the syntax rules the parsed objects
// no longer show: object and stream keyword spacing, stream lengths, cross-reference keyword
// spacing, hexadecimal strings, and the limits on numbers, names and strings. Stream data is
// skipped by its Length (or by searching for `endstream` when the Length is wrong), so the pass
// costs one read of the object syntax, never of the data.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "fixer/rules/findings.h"

namespace nuvra::fixer::rules {

// The value of an indirect Length (`objectNumber` is the object it refers to), when it can be read.
using IndirectLength = std::function<std::optional<std::int64_t>(int objectNumber)>;

// Checks a whole file: every rule above, each occurrence reported at the object it lies in.
void scanFileSyntax(std::string_view bytes, const IndirectLength& indirectLength,
                    Findings& findings);

// Checks the objects held in a decoded object stream (object `container`): hexadecimal strings and
// the limits on numbers, names and strings only, since they have no object or stream keywords.
void scanObjectStreamSyntax(std::string_view data, int container, Findings& findings);

} // namespace nuvra::fixer::rules
