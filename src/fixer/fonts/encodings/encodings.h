#pragma once
// The encoding of a simple font as a PDF reader applies it: base encoding (named by /Encoding or
// its /BaseEncoding, else the font's built-in one) plus /Differences, code -> glyph name.

#include <array>
#include <string>
#include <string_view>

#include "fixer/fonts/encodings/glyph_tables.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

// Glyph names of the codes 0..255; empty where a code selects no glyph.
using CodeNames = std::array<std::string, 256>;

// Read from the generated tables on each call (nothing is kept).
CodeNames baseEncodingNames(BaseEncoding encoding);

// True for the names of the Symbol font and its styles, and of ZapfDingbats (and its styles).
bool isSymbolFontName(std::string_view baseFont);
bool isDingbatsFontName(std::string_view baseFont);
// True for Wingdings and Webdings names, whose codes no standard encoding describes.
bool isPictographFontName(std::string_view baseFont);

// The encoding a simple font without embedded program has when /Encoding names none: Symbol and
// ZapfDingbats their own, TrueType fonts WinAnsi, all others StandardEncoding.
BaseEncoding builtinEncoding(std::string_view baseFont, std::string_view subtype);

// The names a reader gives the codes of `fontDict`: /Encoding as a name (WinAnsiEncoding,
// MacRomanEncoding, MacExpertEncoding) or a dictionary (/BaseEncoding, /Differences) over
// `builtin`, the font's own encoding. `differs`, when given, marks the codes whose name the
// /Differences array changed.
CodeNames resolveCodeNames(Object fontDict, const CodeNames& builtin,
                           std::array<bool, 256>* differs = nullptr);

// The built-in encoding of an embedded Type 1 program (the clear-text part of /FontFile): its
// "dup <code> /<name> put" entries, or StandardEncoding when it says so.
CodeNames type1ProgramEncoding(std::string_view program);

} // namespace nuvra::fixer::fonts
