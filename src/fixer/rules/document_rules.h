#pragma once
// Document-wide rules shared by the check and the stages that repair them: permissions,
// alternate presentations, presentation steps and document requirements.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

// True when `key` ("/UR3") may appear in the catalog's permissions dictionary (Perms).
bool isAllowedPermissionKey(std::string_view key);

// The optional content configurations of an OCProperties dictionary: D first, then each Configs
// entry, a dictionary listed twice only once.
std::vector<Object> optionalContentConfigs(Object ocProperties);
// The optional content groups an OCProperties dictionary lists (OCGs), each once.
std::vector<Object> optionalContentGroups(Object ocProperties);
// The groups an Order array names, nested arrays included.
std::set<QPDFObjGen> orderedGroups(Object order);

// True when `dict` is a file dictionary with embedded files (EF) that lacks F or UF.
bool lacksEmbeddedFileNames(Object dict);

// What keeps the embedded file `stream` from being an archival file ("not a PDF file", ...), or
// "" when nothing certain is wrong (a PDF/A-1 file is taken at its word; a PDF/A-2 one is
// checked at level B).
std::string embeddedFileFault(PdfDocument& doc, Object stream);

// True when the catalog's name dictionary holds alternate presentations.
bool hasAlternatePresentations(Object catalog);
// True when the catalog states document requirements.
bool hasRequirements(Object catalog);
// True when the page dictionary `dict` has presentation steps.
bool hasPresentationSteps(Object dict);

} // namespace nuvra::fixer::rules
