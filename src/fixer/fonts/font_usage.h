#pragma once
// Which character codes the text of a document shows in each font: read from the content of
// every page, the form XObjects and tiling patterns they draw, their annotations' appearance
// streams and the glyph procedures of the Type 3 fonts they use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <map>
#include <set>

#include <qpdf/QPDFObjGen.hh>

#include "fixer/pdf/document.h"

namespace nuvra::fixer {

struct FontUsage {
    // Font dictionary (an indirect object) -> the codes shown with it: single bytes for a simple
    // font; for a composite font with an Identity encoding, the two-byte codes (the CIDs).
    std::map<QPDFObjGen, std::set<std::uint32_t>> codes;
    // The subset of `codes` shown with a text render mode that paints or clips (any but 3, the
    // invisible mode): the glyphs that are really drawn.
    std::map<QPDFObjGen, std::set<std::uint32_t>> drawn;
    // Fonts whose text could not be read completely (damaged content, a composite font with
    // another encoding, nesting too deep): every glyph of theirs must be assumed in use.
    std::set<QPDFObjGen> unknown;

    // True when `font`'s codes are known (possibly none).
    bool known(QPDFObjGen font) const { return !unknown.contains(font); }
};

// The decoded data of a content stream, when the caller already holds it (nothing otherwise:
// the stream is then decoded through the document).
using HeldContent = std::function<std::optional<std::string>(Object stream)>;

FontUsage collectFontUsage(PdfDocument& doc, const HeldContent& held = {});

} // namespace nuvra::fixer
