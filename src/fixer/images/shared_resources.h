#pragma once
// Form XObjects that share their page's resource dictionary: that dictionary lists the form
// itself, so the resources contain themselves (a loop that validators reject and careless readers
// follow forever). Each such form receives its own resource dictionary listing only the XObjects
// its content draws.

#include "fixer/content/facts.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Gives every form XObject whose Resources is also a page's resource dictionary a shallow copy of
// it, whose XObject entries are only those the form's content invokes with Do. Nothing the form
// draws is lost: fonts, colour spaces and the other resource kinds stay shared. Returns how many
// forms received their own dictionary.
Result<int> unshareFormResources(PdfDocument& doc, ContentFactsCache& facts);

} // namespace nuvra::fixer
