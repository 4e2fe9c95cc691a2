#pragma once
// The built-in encoding of the Symbol font. A document that names Symbol without an /Encoding
// entry means these glyphs by its codes; a replacement TrueType font (non-symbolic, read through
// its Unicode map) only shows them when the encoding is spelled out.

#include <array>
#include <string_view>

#include "fixer/pdf_document.h"
#include "fixer/ttf_metrics.h"

namespace nuvra::fixer {

struct EncodedGlyph {
    std::string_view name; // Adobe Glyph List name; empty where the code is unassigned
    char32_t unicode = 0;  // the character the glyph stands for; 0 where unassigned
};

using SymbolEncoding = std::array<EncodedGlyph, kLastChar - kFirstChar + 1>;

// Glyphs of the codes kFirstChar..kLastChar (32..255) in the Symbol font's own encoding.
const SymbolEncoding& symbolEncoding();

// The Unicode characters of codes 32..255 in that encoding (0 where unassigned), for measuring
// widths in a Unicode-mapped font.
const CodeUnicodes& symbolEncodingUnicodes();

// True for the names that stand for the Symbol font and its style variants, whatever their
// spelling ("Symbol", "Symbol,Bold", "Symbol-Italic"...).
bool isSymbolFontName(std::string_view baseFont);

// A new direct /Encoding dictionary: /WinAnsiEncoding as base with a /Differences array naming
// every assigned glyph of the Symbol encoding.
Object symbolEncodingDictionary();

} // namespace nuvra::fixer
