#pragma once
// What the stages need to know about a content stream before they read it in full: whether it
// holds inline images, uses CMYK, or may need a conformance repair. These facts come from one
// decoding and one token scan, and a conversion keeps them (a few bytes per stream, never the
// decoded data) until the stream's data is replaced, so that a stage with nothing to do in a
// stream does not decode it again.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer {

struct ContentFacts {
    // Why the stream could not be decoded; the flags below are all false then.
    std::optional<Error> decodeError;
    // A "BI" token (inline image data that happens to hold it counts too).
    bool inlineImage = false;
    // A CMYK colour operator (k, K) or the name DeviceCMYK or CMYK (the inline image abbreviation).
    bool cmyk = false;
    // The conformance screen flagged the content (RepairScreen).
    bool mayNeedRepair = false;
    // The name /Lang occurs (checked in marked-content property lists at levels that need it).
    bool namesLang = false;
    // The data ends inside a string: joined to the next stream, that string would go on there.
    bool openAtEnd = false;
    // Something that may not parse: a string left open, a stray delimiter, an array or
    // dictionary not closed, a name holding "#" or a NUL byte (the stream repair reads it fully).
    bool suspectSyntax = false;
};

// The facts kept about the content streams of one document, by stream. Facts are kept until the
// stream's data is replaced through PdfDocument::replaceStreamData (its data version changes);
// as a second guard, they are dropped when the stream's /Length is no longer what it was when
// they were kept.
class ContentFactsCache {
public:
    // The facts kept about `stream`, or null.
    const ContentFacts* find(PdfDocument& doc, Object stream);
    void keep(PdfDocument& doc, Object stream, const ContentFacts& facts);

private:
    struct Kept {
        std::uint64_t dataVersion;
        long long length;
        ContentFacts facts;
    };
    std::map<QPDFObjGen, Kept> m_kept;
};

// The facts of decoded content `data`, from one scan.
ContentFacts scanContentFacts(std::string_view data);

// The facts of a content stream: those kept in `cache`, or decoded and scanned now and kept.
ContentFacts contentFacts(PdfDocument& doc, ContentFactsCache& cache, Object stream);

// Keeps the facts of a stream whose content a stage decoded completely for its own work.
void noteContentFacts(PdfDocument& doc, ContentFactsCache& cache, Object stream,
                      std::string_view data);

// The facts of the content a page (its Contents: one stream or an array of them) or a form or
// pattern stream draws, as if its decodable streams were joined: inlineImage, cmyk and namesLang
// are set when one of the streams has them (mayNeedRepair is judged per stream and stays false).
// Nothing when a string would run from one stream into the next in the joined text, which must
// then be read as one.
std::optional<ContentFacts> drawnContentFacts(PdfDocument& doc, ContentFactsCache& cache,
                                              Object owner);

} // namespace nuvra::fixer
