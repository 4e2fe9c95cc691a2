#pragma once
// A quick look at the tokens of a content stream that tells whether it may break a content rule
// and so need the conformance stage's full repair pass.

#include <string_view>

#include "fixer/content/tokens.h"

namespace nuvra::fixer {

// The quick conservative check in front of the full pass, fed the tokens of one content stream
// (scanContent): flagged() is false only when the content certainly needs no repair. Most
// content conforms, and this check keeps nothing and copies nothing, where the full pass
// rebuilds the stream; anything unusual (inline images, escaped or non-ASCII names, long or
// malformed numbers, long or damaged strings, nested operands) is left to the full pass. /Lang
// entries are not judged here (see conformance::mayNeedRepair).
class RepairScreen {
public:
    // Takes the next token; false once the content is flagged (later tokens change nothing).
    bool feed(const ContentToken& token) {
        if (!m_flagged) m_flagged = mayNeedRepair(token);
        return !m_flagged;
    }
    bool flagged() const { return m_flagged; }

private:
    bool mayNeedRepair(const ContentToken& token);

    bool m_flagged = false;
    int m_nesting = 0; // open arrays and dictionaries
    int m_depth = 0;   // q/Q nesting
    std::string_view m_lastName;
};

} // namespace nuvra::fixer
