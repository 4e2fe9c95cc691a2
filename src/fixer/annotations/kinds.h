#pragma once
// Which annotation kinds an archival file may keep.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::annotations {

// Why an annotation of this subtype goes, or "" when it may stay. Kinds the PDF reference does
// not define go, and so do media, 3D and JavaScript kinds and widgets (drawn into the page
// before). A file attachment stays only when every file it embeds is an archival file (the
// check's own test: a PDF/A-1 file, or a PDF/A-2 file that breaks no rule of level B).
std::string removalReason(PdfDocument& doc, Object annot, const std::string& subtype);

} // namespace nuvra::fixer::annotations
