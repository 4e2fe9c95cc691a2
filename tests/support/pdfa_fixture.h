#pragma once
// PDF/A-2 files for the checks' tests: a small file as the engine writes it, the same file with
// one thing changed, and the rules the check finds broken in a file.

#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "fixer/rules/rule.h"

namespace nuvra::testing {

// helloPdf() converted by the engine at level "b", "u" or "a": one page of text in an embedded
// font, XMP identification and an sRGB output intent; at level "a" the input is first given a
// structure tree (a Document element holding one P) and the language it-IT.
std::string conformingPdfA(const std::string& level = "b");

// `bytes` parsed, changed by `change`, and written again with the engine's writer (so the file
// structure stays as the engine writes it).
std::string alteredPdf(const std::string& bytes, const std::function<void(QPDF&)>& change);

// The ids ("6.1.2-1") of the rules the check finds broken in `bytes` at `level`, in clause
// order; one entry "unreadable: <message>" when the file cannot be checked.
std::vector<std::string> brokenRules(const std::string& bytes, fixer::rules::Level level);

} // namespace nuvra::testing
