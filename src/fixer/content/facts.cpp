/*
 * Scans decoded content once into a small set of flags and keeps them per stream, so that later
 * callers can skip the decoding. A lookup goes through the cache first, and an entry counts only
 * while the stream's data version and /Length still match those stored with it. The facts of a
 * whole page or form are then combined from those of its streams, without joining their data.
 */
#include "fixer/content/facts.h"

#include <exception>
#include <vector>

#include "fixer/content/repair_screen.h"
#include "fixer/content/tokens.h"
#include "fixer/content/operators.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {

namespace {

// A word that is an operator: not a number, nor true, false or null.
bool isOperatorWord(std::string_view word) {
    // The first byte is read unchecked, so the word must not be empty. That byte alone decides
    // what counts as a number: "-5" and ".5" are operands.
    const char c = word[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return false;
    return word != "true" && word != "false" && word != "null";
}

} // namespace

ContentFacts scanContentFacts(std::string_view data) {
    using Kind = ContentToken::Kind;
    ContentFacts facts;
    RepairScreen screen;
    bool screening = true;
    int nesting = 0;
    bool operandAtEnd = false;
    scanContent(data, [&](const ContentToken& token) {
        // Once feed returns false the screen gets no more tokens, while the scan goes on for the
        // other facts.
        if (screening) screening = screen.feed(token);
        // Overwritten at every token, so after the scan it describes the last one: "1 0 0 RG"
        // leaves false, "1 0 0" leaves true, and empty content stays false.
        operandAtEnd = token.kind != Kind::Word || !isOperatorWord(token.text);
        switch (token.kind) {
        case Kind::ArrayOpen:
        case Kind::DictOpen:
            ++nesting;
            break;
        case Kind::ArrayClose:
        case Kind::DictClose:
            // A closing token at depth zero has to be caught here: "] [" takes the depth to -1 and
            // back to 0, which the check after the scan would accept.
            facts.suspectSyntax = facts.suspectSyntax || nesting == 0;
            --nesting;
            break;
        case Kind::Stray:
            facts.suspectSyntax = true;
            break;
        case Kind::Word:
            if (token.text == "BI")
                facts.inlineImage = true;
            else if (deviceColourOfOperator(token.text) == kDeviceCmyk)
                facts.cmyk = true;
            break;
        case Kind::Name:
            if (token.text.find('#') != std::string_view::npos)
                facts.suspectSyntax = true;
            // Short forms are accepted everywhere, not just between BI and ID, so a resource that
            // happens to be named /CMYK sets the flag too.
            if (deviceColourOfName(token.text, true) == kDeviceCmyk)
                facts.cmyk = true;
            else if (token.text == "/Lang")
                facts.namesLang = true;
            break;
        case Kind::String:
        case Kind::HexString:
            facts.openAtEnd = token.open; // only the last token can be open
            facts.suspectSyntax = facts.suspectSyntax || token.open;
            break;
        default:
            break;
        }
    });
    // Operands with no operator after them end the content: a cut stream, or an operation that
    // goes on in the page's next stream.
    facts.suspectSyntax = facts.suspectSyntax || nesting != 0 || operandAtEnd;
    facts.mayNeedRepair = screen.flagged();
    return facts;
}

namespace {

// The /Length a stream's dictionary gives, or -1.
long long lengthEntry(Object stream) {
    Object length = stream.getDict().getKey("/Length");
    return length.isInteger() ? length.getIntValue() : -1;
}

} // namespace

// The pointer refers to the entry inside the map, so it must not be used after a later find or
// keep that drops or overwrites that entry. An entry that no longer matches, or whose check
// throws, is erased, and the caller sees the same null as for a stream never kept.
const ContentFacts* ContentFactsCache::find(PdfDocument& doc, Object stream) {
    if (!stream.isIndirect()) return nullptr;
    auto it = m_kept.find(stream.getObjGen());
    if (it == m_kept.end()) return nullptr;
    try {
        if (doc.streamDataVersion(stream) == it->second.dataVersion &&
            lengthEntry(stream) == it->second.length)
            return &it->second.facts;
    } catch (const std::exception&) {
    }
    m_kept.erase(it);
    return nullptr;
}

// Failing to keep facts is harmless: the next request decodes and scans again. Direct streams are
// skipped because they have no object number to be filed under.
void ContentFactsCache::keep(PdfDocument& doc, Object stream, const ContentFacts& facts) {
    if (!stream.isIndirect()) return;
    try {
        m_kept.insert_or_assign(stream.getObjGen(),
                                Kept{doc.streamDataVersion(stream), lengthEntry(stream), facts});
    } catch (const std::exception&) {
    }
}

ContentFacts contentFacts(PdfDocument& doc, ContentFactsCache& cache, Object stream) {
    if (const ContentFacts* kept = cache.find(doc, stream)) return *kept;
    ContentFacts facts;
    auto data = doc.decodeStream(stream);
    if (data)
        facts = scanContentFacts(*data);
    else
        facts.decodeError = data.error();
    // A decoding error is kept as well, so a damaged stream is not decoded again for each caller.
    cache.keep(doc, stream, facts);
    return facts;
}

void noteContentFacts(PdfDocument& doc, ContentFactsCache& cache, Object stream,
                      std::string_view data) {
    // A matching entry is left alone, which saves the scan.
    if (!cache.find(doc, stream)) cache.keep(doc, stream, scanContentFacts(data));
}

std::optional<ContentFacts> drawnContentFacts(PdfDocument& doc, ContentFactsCache& cache,
                                              Object owner) {
    ContentFacts drawn;
    bool previousOpen = false;
    for (Object& stream : contentStreams(owner)) {
        ContentFacts facts = contentFacts(doc, cache, stream);
        // Skipping leaves previousOpen as it was: if the first stream ends inside a string and the
        // second cannot be decoded, the third is still the one that would continue the string, and
        // the result is nothing.
        if (facts.decodeError) continue; // contributes nothing to the joined text either
        if (previousOpen) return std::nullopt;
        drawn.inlineImage = drawn.inlineImage || facts.inlineImage;
        drawn.cmyk = drawn.cmyk || facts.cmyk;
        drawn.namesLang = drawn.namesLang || facts.namesLang;
        previousOpen = facts.openAtEnd;
    }
    // A string left open by the last decodable stream does not void the result, as nothing follows
    // it; it is reported here instead.
    drawn.openAtEnd = previousOpen;
    return drawn;
}

} // namespace nuvra::fixer
