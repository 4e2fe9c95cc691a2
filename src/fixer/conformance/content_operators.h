#pragma once
// Content streams of a PDF/A-2 file use only the operators of PDF 1.7 (ISO 32000-1), inside
// BX/EX as well, and keep the implementation limits. One tokenizing pass checks a stream and,
// only when something must change, produces the repaired text.

#include <optional>
#include <string>
#include <string_view>

#include "fixer/conformance/repairs.h"
#include "fixer/content/repair_screen.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {


// The screen over a whole stream; with `languages`, any /Lang name also needs the full pass.
bool mayNeedRepair(std::string_view content, bool languages);

// The repaired content, or nothing when `content` conforms as it is. Repairs: undefined
// operators removed with their operands; rendering intents other than the four standard ones
// (ri operator, /Intent of inline images) mapped to RelativeColorimetric; names re-encoded as
// conformingName does; numbers clamped into range; with `languages`, invalid /Lang entries of
// marked-content property lists repaired or removed. Refused with an error: q/Q nesting deeper
// than 28 levels and strings longer than 32767 bytes, which no rewrite keeps intact.
Result<std::optional<std::string>> conformContent(std::string_view content, bool languages,
                                                  Repairs& repairs);

} // namespace nuvra::fixer::conformance
