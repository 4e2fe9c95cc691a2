#pragma once
// The logical structure a level A file needs: a tagged document whose structure types are the
// standard ones or mapped to them, and valid language tags.

#include <functional>
#include <string_view>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::rules {

// A structure type ISO 32000-1 defines (14.8.4), without the leading slash.
bool isStandardStructureType(std::string_view type);
// Whether `type` is a standard type or reaches one through `roleMap` (a name-to-name dictionary)
// without running into a cycle.
bool reachesStandardType(Object roleMap, std::string_view type);
// Calls `visit` once for each structure element below `treeRoot` (the StructTreeRoot), in tree
// order; marked-content and object references are no elements. Bounded in depth and count.
void forEachStructureElement(Object treeRoot, const std::function<void(Object)>& visit);

} // namespace nuvra::fixer::rules
