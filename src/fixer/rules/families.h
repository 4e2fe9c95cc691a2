#pragma once
// The families of checks. Each family names the rules it checks and reports what breaks them;
// a repairing stage that handles one of those rules decides what to repair with the same
// detection (the predicates each family's header offers), so that what is repaired and what is
// reported cannot drift apart. Rules no family names are listed as not checked.

#include <span>
#include <string_view>

#include "fixer/rules/check_context.h"
#include "fixer/rules/findings.h"

namespace nuvra::fixer::rules {

struct Family {
    std::string_view name;
    std::span<const RuleRef> rules;
    void (*run)(CheckContext& context, Findings& findings);
};

// Header, trailer, cross-reference table, object and stream syntax (the bytes as stored).
const Family& fileStructureFamily();
// XMP packets and the PDF/A identification.
const Family& metadataFamily();
// Document-wide entries: permissions, embedded files, optional content, alternate
// presentations, requirements.
const Family& documentFamily();
// Colour spaces, output intents, graphics states, images, XObjects, transparency.
const Family& graphicsFamily();
// Content streams: operators, resources, nesting, inline images, and the numeric and string limits.
const Family& contentFamily();
// Font dictionaries and programs: embedding, widths, encodings, cmaps, CIDSet/CharSet, CMaps.
const Family& fontFamily();
// Text shown: .notdef, Unicode mapping (levels U and A), private-use characters (level A).
const Family& textFamily();
// Annotations, interactive forms, actions.
const Family& interactiveFamily();
// Logical structure (level A).
const Family& structureFamily();

// All of them, in the order the check runs them.
std::span<const Family* const> families();

} // namespace nuvra::fixer::rules
