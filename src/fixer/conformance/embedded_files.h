#pragma once
// A file dictionary that embeds a file names it twice in a PDF/A file: F (the byte string a
// file system uses) and UF (the Unicode text string).

#include "fixer/conformance/repairs.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::conformance {

// Gives a file dictionary with embedded files the name it lacks, copied from the other one;
// one with neither gets none (there is no name to copy).
void fixEmbeddedFileNames(Object dict, Repairs& repairs);

// Removes from the catalog's EmbeddedFiles name tree every file that is not an archival file
// (not a PDF, a PDF without PDF/A-1 or PDF/A-2 identification, or a PDF/A-2 file that breaks a
// rule), as the annotation stage removes such attachments from pages; one info line per file.
void removeNonArchivalEmbeddedFiles(PdfDocument& doc, Object catalog, Repairs& repairs);

} // namespace nuvra::fixer::conformance
