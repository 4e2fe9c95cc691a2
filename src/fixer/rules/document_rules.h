#pragma once
// Document-wide rules shared by the check and the stages that repair them: permissions,
// alternate presentations, presentation steps and document requirements.

#include <string_view>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

// True when `key` ("/UR3") may appear in the catalog's permissions dictionary (Perms).
bool isAllowedPermissionKey(std::string_view key);

// True when the catalog's name dictionary holds alternate presentations.
bool hasAlternatePresentations(Object catalog);
// True when the catalog states document requirements.
bool hasRequirements(Object catalog);
// True when the page dictionary `dict` has presentation steps.
bool hasPresentationSteps(Object dict);

} // namespace nuvra::fixer::rules
