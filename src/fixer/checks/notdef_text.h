#pragma once
// The .notdef scan: text drawn with two-byte codes of composite (Type0) fonts where a code is
// 0000 selects glyph 0, which the producing program already rendered as missing characters.
// Such documents are refused before conversion because nothing can repair them.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/content/facts.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Page font resource names (without the leading "/") whose font has Subtype Type0.
using FontNameSet = std::set<std::string, std::less<>>;

// Largest joined content of a page made of an array of content streams (50 MiB).
inline constexpr std::size_t kMaxJoinedContentBytes = 52'428'800;

// Scans every page's content; the first page with .notdef text fails with "page %d: ...".
// The facts of every content stream it decodes are kept in `facts`.
Status checkNotDefGlyphs(PdfDocument& doc, ContentFactsCache& facts);

// Scans decoded content line by line, tracking whether the current font is one of `type0Names`.
Status parseStreamForNotDef(std::string_view content, const FontNameSet& type0Names);

// The bodies of the <...> hex strings of one line, blanks and tabs dropped, in closing order.
std::vector<std::string> extractHexStrings(std::string_view line);

} // namespace nuvra::fixer
