#pragma once
// Removal of what an archival file may not hold: actions that run code, play media or change the
// document (JavaScript, Launch, Sound, Movie, ...), additional-actions dictionaries, transfer
// functions and non-standard halftones, PostScript XObjects, forms that refer to other files,
// alternate presentations, presentation steps and document requirements.

#include <string>

#include "fixer/pdf/document.h"
#include "fixer/rules/interactive_rules.h"

namespace nuvra::fixer::actions {

// Which actions may stay is the check's own rule.
using rules::isAllowedAction;

// One pass over the object table (and the direct objects inside each object). Every removal
// is one info line naming what went and the object it came from. Never fails: an object the
// library cannot read is skipped.
void removeForbiddenObjects(PdfDocument& doc);

} // namespace nuvra::fixer::actions
