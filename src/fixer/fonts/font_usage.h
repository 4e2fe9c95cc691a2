#pragma once
// Which character codes the text of a document shows in each font: read from the content of
// every page, the form XObjects and tiling patterns they draw, their annotations' appearance
// streams and the glyph procedures of the Type 3 fonts they use.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <map>
#include <set>

#include <qpdf/QPDFObjGen.hh>

#include "fixer/content/tokens.h"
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

// Collects the font usage in steps, for a caller that scans the content of pages anyway: it hands
// a page's tokens over as it scans them, and finish() reads only what was not handed over (and
// the appearance streams, forms and glyph procedures the pages use).
class FontUsageCollector {
public:
    explicit FontUsageCollector(PdfDocument& doc, HeldContent held = {});
    ~FontUsageCollector();
    FontUsageCollector(const FontUsageCollector&) = delete;
    FontUsageCollector& operator=(const FontUsageCollector&) = delete;

    // Reads the text of one page from the tokens of its content stream, in order.
    class PageText {
    public:
        ~PageText();
        void take(const ContentToken& token);
        // The caller skipped the data of an inline image after its ID.
        void inlineImageSkipped();
        // The whole stream was handed over: the page needs no reading of its own.
        void done();

    private:
        friend class FontUsageCollector;
        struct State;
        explicit PageText(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };
    // A reader for `page`, or null when its content is not one stream (or finish() was called):
    // finish() then reads the page itself.
    std::unique_ptr<PageText> readPage(Object page);

    // The usage of the whole document; call once.
    FontUsage finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nuvra::fixer
