#pragma once
// What the conformance pass changed in one document, gathered while it walks the objects and
// content streams, and logged at the end as one line per kind of repair.

#include <map>
#include <set>
#include <string>

#include <qpdf/QPDFObjGen.hh>

namespace nuvra::fixer::conformance {

struct Repairs {
    int externalStreams = 0;  // streams that lost /F, /FFilter, /FDecodeParms
    int clampedNumbers = 0;   // integers and reals brought into range
    int shortenedStrings = 0; // strings cut to the longest allowed length
    int pageBoxes = 0;        // crop, bleed, trim or art boxes clipped to the media box or removed
    int scaledPages = 0;      // pages larger than the limit expressed in a larger UserUnit
    std::map<QPDFObjGen, double> pageScales; // those pages (when indirect) and their factors
    int renamedNames = 0;     // names re-encoded as UTF-8 or shortened
    int removedPermissions = 0;             // entries of /Perms other than UR3 and DocMDP
    int optionalContentConfigs = 0;         // configurations renamed, ordered or without AS
    int embeddedFileNames = 0;              // file dictionaries given the F or UF they lacked
    int removedEmbeddedFiles = 0;           // embedded files that are not archival files (logged each)
    std::set<std::string> removedOperators; // undefined content operators that were dropped
    int removedOperatorCount = 0;
    int mappedIntents = 0; // rendering intents replaced by RelativeColorimetric
    std::map<std::string, std::string> languageTags; // original -> repaired ("" when removed)
    bool markedTagged = false;                       // /MarkInfo /Marked true was written
    int mappedStructureTypes = 0; // role-map entries written or removed so every type is standard
};

// Writes one info line per kind of repair that happened.
void logRepairs(const Repairs& repairs);

} // namespace nuvra::fixer::conformance
