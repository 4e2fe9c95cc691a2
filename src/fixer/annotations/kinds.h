#pragma once
// Which annotation kinds an archival file may keep.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::annotations {

// Why an annotation of this subtype goes, or "" when it may stay. Kinds the PDF reference does
// not define go, and so do media, 3D and JavaScript kinds and widgets (drawn into the page
// before). A file attachment stays only when every file it embeds is itself a PDF/A-1 or
// PDF/A-2 file.
std::string removalReason(Object annot, const std::string& subtype);

} // namespace nuvra::fixer::annotations
