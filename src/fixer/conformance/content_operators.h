#pragma once
// Content streams of a PDF/A-2 file use only the operators of PDF 1.7 (ISO 32000-1), inside
// BX/EX as well, and keep the implementation limits. One tokenizing pass checks a stream and,
// only when something must change, produces the repaired text.

#include <optional>
#include <string>
#include <string_view>

#include "fixer/conformance/repairs.h"
#include "fixer/content/tokens.h"
#include "fixer/rules/content_rules.h"
#include "util/error.h"

namespace nuvra::fixer::conformance {

using rules::isDefinedOperator;

// The quick conservative check in front of the full pass, fed the tokens of one content stream
// (scanContent): flagged() is false only when the content certainly needs no repair. Most
// content conforms, and this check is many times faster than the library's tokenizer; anything
// unusual (inline images, escaped or non-ASCII names, long numbers or strings, nested operands)
// is left to the full pass. /Lang entries are not judged here (see mayNeedRepair).
class RepairScreen {
public:
    explicit RepairScreen(std::string_view content);
    // Takes the next token; false once the content is flagged (later tokens change nothing).
    bool feed(const ContentToken& token) {
        if (!m_flagged) m_flagged = mayNeedRepair(token);
        return !m_flagged;
    }
    bool flagged() const { return m_flagged; }

private:
    bool mayNeedRepair(const ContentToken& token);

    bool m_flagged;
    int m_nesting = 0; // open arrays and dictionaries
    int m_depth = 0;   // q/Q nesting
    std::string_view m_lastName;
};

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
