#pragma once
// Font variants of the conforming PDF/A-2 fixture, for the font and text checks' tests.

#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace nuvra::testing {

// conformingPdfA(level) with its font /F1 turned into a composite font: Identity-H over a
// CIDFontType2 with the same embedded program (/CIDToGIDMap /Identity, /W from the program, a
// ToUnicode CMap), showing "Hello" as two-byte codes, one per glyph.
std::string compositePdfA(const std::string& level = "b");

// The program kinds whose glyphs have names, for type1PdfA.
enum class NamedProgram { Type1, Cff };

// conformingPdfA(level) with its font /F1 turned into a simple Type 1 font, NimbusSans-Regular of
// the URW base-35 fonts, embedded as a Type 1 program (/FontFile) or as the bare CFF of its
// OpenType form (/FontFile3 /Type1C): WinAnsiEncoding, /Widths 32..126 as FreeType reads them.
std::string type1PdfA(NamedProgram kind, const std::string& level = "b");
// The glyph names of that program but .notdef, as FreeType reads them: what a /CharSet lists.
std::string nimbusCharSet();

// The font resource `name` of the first page.
QPDFObjectHandle pageFont(QPDF& pdf, const std::string& name = "/F1");
// The CIDFont of a composite font.
QPDFObjectHandle descendantFont(QPDF& pdf, const std::string& name = "/F1");
// Replaces the content of the first page.
void setPageContent(QPDF& pdf, const std::string& content);
// The decoded data of a stream.
std::string streamData(QPDFObjectHandle stream);

} // namespace nuvra::testing
