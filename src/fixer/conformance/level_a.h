#pragma once
// Level A needs a document marked as tagged and language tags that follow BCP 47.

#include <optional>
#include <string>
#include <string_view>

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::conformance {

// True for a well-formed BCP 47 tag whose primary language subtag has two or three letters
// (ISO 639), or a private-use tag ("x-..."). "en", "it-IT", "zh-Hant-TW", "de-CH-1996" pass.
bool isValidLanguageTag(std::string_view tag);

// The tag a reader can still see in an invalid `value`: underscores read as hyphens, a POSIX
// locale's code set or modifier dropped, subtags in their usual case ("it_IT" -> "it-IT",
// "en_us.UTF-8" -> "en-US"). Nothing when no valid tag can be read.
std::optional<std::string> repairedLanguageTag(std::string_view value);

// Repairs or removes an invalid /Lang of `dict` (a text string); notes it in `repairs`.
void fixLanguage(Object dict, Repairs& repairs);

// Sets /MarkInfo /Marked true on the catalog unless it is already so.
void markTagged(Object catalog, Repairs& repairs);

// Makes every structure type reach a standard one: a standard type mapped to a type of a
// producer's own loses that mapping, and a type that reaches no standard type (unmapped, or
// caught in a cycle of the role map) is mapped to NonStruct, which groups without adding meaning.
void mapStructureTypes(Object catalog, Repairs& repairs);

} // namespace nuvra::fixer::conformance
