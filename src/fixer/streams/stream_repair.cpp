/*
 * Mends the streams of a document in two passes. The first walks the pages in order and records
 * which page reaches each object first and which streams hold content or font programs. The second
 * takes the streams reachable from the trailer one at a time, settles their filter names, undoes
 * LZW the writer would keep, and then treats the data according to its kind. The first pass must
 * be complete before the second starts, because the kind of a stream, the page named in messages
 * and the choice between dropping and failing all rest on it. Running out of decoding budget ends
 * the work without an error here.
 */
#include "fixer/streams/stream_repair.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>


#include "fixer/content/facts.h"
#include "fixer/content/tokens.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"
#include "fixer/streams/content_salvage.h"

namespace nuvra::fixer {
namespace streams {
namespace {

// Decides what happens to bad data: content and images can keep a part of it, while a font program
// or other stream is either whole or undecodable.
enum class Kind { Content, Image, Font, Other };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Content:
        return "content stream";
    case Kind::Image:
        return "image";
    case Kind::Font:
        return "font program";
    case Kind::Other:
        break;
    }
    return "stream";
}

// How the engine stands to a filter of a stream dictionary.
enum class FilterSupport { Decoded, NotDecoded, Unknown };

struct FilterName {
    const char* full;
    const char* abbreviation; // valid in inline images only, or null
    FilterSupport support;
};

// `Decoded` here is wider than writerDecodes(): run-length and DCT data can be decoded for
// checking, yet a stream using them is not one the writer re-encodes by itself.
constexpr FilterName kFilters[] = {
    {"/ASCIIHexDecode", "/AHx", FilterSupport::Decoded},
    {"/ASCII85Decode", "/A85", FilterSupport::Decoded},
    {"/LZWDecode", "/LZW", FilterSupport::Decoded},
    {"/FlateDecode", "/Fl", FilterSupport::Decoded},
    {"/RunLengthDecode", "/RL", FilterSupport::Decoded},
    {"/DCTDecode", "/DCT", FilterSupport::Decoded},
    {"/CCITTFaxDecode", "/CCF", FilterSupport::NotDecoded},
    {"/JBIG2Decode", nullptr, FilterSupport::NotDecoded},
    {"/JPXDecode", nullptr, FilterSupport::NotDecoded},
    {"/Crypt", nullptr, FilterSupport::NotDecoded},
};

const FilterName* findFilter(const std::string& name) {
    for (const auto& f : kFilters)
        if (name == f.full || (f.abbreviation && name == f.abbreviation)) return &f;
    return nullptr;
}

// The filters of a stream, abbreviations written in full. Nothing (and `unknown` set to the
// offending value) when one of them is not a filter PDF defines.
std::optional<std::vector<const FilterName*>> streamFilters(Object stream, std::string& unknown) {
    // Besides reading the filters this may change the dictionary: abbreviated names are replaced
    // by full ones, but only once every name is known. With an unknown name the dictionary stays
    // as it was.
    Object dict = stream.getDict();
    Object filter = dict.getKey("/Filter");
    std::vector<Object> names;
    if (filter.isArray())
        names = filter.getArrayAsVector();
    else if (!filter.isNull())
        names.push_back(filter);
    // A stream without /Filter gives an empty list, which is different from nothing: the empty
    // list means plain data, nothing means a filter that cannot be named.
    std::vector<const FilterName*> out;
    bool abbreviated = false;
    for (auto& name : names) {
        const FilterName* known = name.isName() ? findFilter(name.getName()) : nullptr;
        if (!known) {
            unknown = name.unparse();
            return std::nullopt;
        }
        abbreviated = abbreviated || name.getName() != known->full;
        out.push_back(known);
    }
    if (abbreviated) {
        std::vector<Object> full;
        for (auto* f : out)
            full.push_back(Object::newName(f->full));
        // One filter is written as a plain name and several as an array, so /Fl becomes
        // /FlateDecode and [/A85 /Fl] becomes [/ASCII85Decode /FlateDecode].
        dict.replaceKey("/Filter", full.size() == 1 ? full[0] : Object::newArray(full));
    }
    return out;
}

// Filters the writer decodes (and replaces by Flate) when it writes a stream all of whose filters
// are among them.
bool writerDecodes(const FilterName* f) {
    const std::string name = f->full;
    return name == "/ASCIIHexDecode" || name == "/ASCII85Decode" || name == "/LZWDecode" ||
           name == "/FlateDecode";
}

// True for an empty list too, so unfiltered content still gets its syntax checked.
bool allDecoded(const std::vector<const FilterName*>& filters) {
    return std::all_of(filters.begin(), filters.end(), [](const FilterName* f) {
        return f->support == FilterSupport::Decoded;
    });
}

// What the pages draw with: the first page that reaches each object (through its contents,
// resources and annotations, never through another page or its parent), and which streams are
// content streams or font programs.
class PageUse {
public:
    void walkPage(Object page, int number) {
        Object contents = page.getKey("/Contents");
        if (contents.isArray()) {
            // Every indirect item but the last is noted as continued: of three streams, the first
            // two may end in operands whose operator opens the next one.
            const int n = contents.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                Object item = contents.getArrayItem(i);
                markContent(item);
                if (i + 1 < n && item.isIndirect()) m_continued.insert(item.getObjGen());
            }
        } else {
            markContent(contents);
        }
        // visit() files objects under this number, so it has to be set before the first visit.
        m_number = number;
        if (page.isIndirect()) m_pageOf.emplace(page.getObjGen(), number);
        // The page is pushed directly because visit() turns away any dictionary of type /Page,
        // this one included.
        m_pending.push_back(page);
        visit(pageResources(page)); // inherited resources too
        // An explicit stack takes the place of recursion, so deeply nested objects cannot exhaust
        // the call stack. walk() takes one object apart and visit() pushes what it finds.
        while (!m_pending.empty()) {
            Object o = m_pending.back();
            m_pending.pop_back();
            try {
                walk(o);
            } catch (const std::exception&) {
                // An unreadable object uses nothing.
            }
        }
    }

    // Gives the lowest-numbered page that reaches the object, or nothing when no page walk came to
    // it.
    std::optional<int> pageOf(Object o) const {
        auto it = m_pageOf.find(o.getObjGen());
        if (it == m_pageOf.end()) return std::nullopt;
        return it->second;
    }
    bool isContent(Object o) const { return m_contents.count(o.getObjGen()) > 0; }
    bool isFont(Object o) const { return m_fonts.count(o.getObjGen()) > 0; }
    bool continues(Object o) const { return m_continued.count(o.getObjGen()) > 0; }

private:
    void markContent(Object o) {
        if (o.isStream()) m_contents.insert(o.getObjGen());
    }

    void visit(Object o) {
        // Another page is drawn on its own; the walk does not cross into it.
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page")) return;
        if (o.isIndirect()) {
            // The emplace both records the page and marks the object as visited. It fails for an
            // object already known, which ends reference cycles and lets the first page win: a
            // font shared by pages 1 and 3 stays with page 1.
            if (!m_pageOf.emplace(o.getObjGen(), m_number).second) return;
        } else if (!o.isDictionary() && !o.isArray() && !o.isStream()) {
            return;
        }
        m_pending.push_back(o);
    }

    void walk(Object o) {
        if (o.isArray()) {
            for (auto& item : o.aitems())
                visit(item);
            return;
        }
        // A stream is walked through its dictionary, so the resources of a form are reached like
        // those of a page.
        Object dict = o.isStream() ? o.getDict() : o;
        if (!dict.isDictionary()) return;
        // The glyphs of a Type 3 font are small content streams, and nothing in their own
        // dictionaries needs to say so. They are marked from the font that lists them.
        if (dict.getKey("/Subtype").isNameAndEquals("/Type3")) {
            Object procs = dict.getKey("/CharProcs");
            if (procs.isDictionary())
                for (auto& [key, proc] : procs.ditems())
                    markContent(proc);
        }
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
            Object program = dict.getKey(key);
            if (program.isStream()) m_fonts.insert(program.getObjGen());
        }
        Object ap = dict.getKey("/AP");
        if (ap.isDictionary()) {
            // An appearance entry is either a stream or a dictionary of streams by state, such as
            // /On and /Off for a check box. Both forms hold content.
            for (auto& [key, entry] : ap.ditems()) {
                if (entry.isStream())
                    markContent(entry);
                else if (entry.isDictionary())
                    for (auto& [state, stream] : entry.ditems())
                        markContent(stream);
            }
        }
        for (auto& [key, value] : dict.ditems()) {
            // Links back up, and what no page draws: metadata, thumbnails, text extraction maps.
            if (key == "/Parent" || key == "/P" || key == "/Metadata" || key == "/Thumb" ||
                key == "/ToUnicode" || key == "/PieceInfo")
                continue;
            visit(value);
        }
    }

    int m_number = 0;
    std::vector<Object> m_pending;
    // Doubles as the visited set of the walk and is kept across pages, so an object is taken apart
    // only for the first page that reaches it.
    std::map<QPDFObjGen, int> m_pageOf;
    std::set<QPDFObjGen> m_contents, m_fonts, m_continued;
};

// The streams the output keeps: those reachable from the trailer.
std::vector<Object> reachableStreams(PdfDocument& doc) {
    std::vector<Object> streams;
    // Indirect objects are entered when pushed, not when popped, so one that is referenced from
    // many places waits in `pending` only once.
    std::set<QPDFObjGen> seen;
    std::vector<Object> pending{doc.trailer()};
    while (!pending.empty()) {
        Object o = pending.back();
        pending.pop_back();
        try {
            if (o.isStream()) {
                streams.push_back(o);
                // The stream itself is already listed; going on with its dictionary finds the
                // streams it refers to, such as a soft mask.
                o = o.getDict();
            }
            auto push = [&](Object v) {
                if (v.isIndirect() ? seen.insert(v.getObjGen()).second
                                   : v.isDictionary() || v.isArray())
                    pending.push_back(v);
            };
            if (o.isArray())
                for (auto& item : o.aitems())
                    push(item);
            else if (o.isDictionary())
                for (auto& [key, value] : o.ditems())
                    if (key != "/Encrypt") push(value);
        } catch (const std::exception&) {
        }
    }
    return streams;
}

// Takes the innermost cause and cuts the general prefix, since the messages built here already say
// that decoding failed: "unable to decode stream: bad data" becomes "bad data".
std::string reasonOf(const Error& error) {
    std::string text = error.root().message();
    const std::string prefix = "unable to decode stream: ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text;
}

// Holds the results of the page walk and applies the repairs. A failed Status from any step ends
// the whole run, while an empty one means the next stream can be taken, whether or not this one
// was changed.
class Repairer {
public:
    Repairer(PdfDocument& doc, ContentFactsCache& facts) : m_doc(doc), m_facts(facts) {}

    Status run() {
        // Pages count from 1, and the first number that yields no page ends the loop.
        int number = 1;
        while (true) {
            auto page = m_doc.page(number);
            if (!page) break;
            m_use.walkPage(*page, number++);
            // A string running from one stream of the page into the next is read as one by
            // viewers: such streams are not judged one by one.
            Object contents = page->getKey("/Contents");
            if (contents.isArray() && !drawnContentFacts(m_doc, m_facts, *page))
                for (auto& item : contents.aitems())
                    if (item.isIndirect()) m_joined.insert(item.getObjGen());
        }
        // The list is complete before the first repair, so replacing data or removing objects does
        // not disturb the search for streams.
        for (Object& stream : reachableStreams(m_doc)) {
            Status r;
            // An exception costs only this stream its check: it is logged, `r` keeps its default,
            // and the loop goes on.
            try {
                r = repair(stream);
            } catch (const std::exception& e) {
                warn("unable to check stream %d %d: %s", stream.getObjectID(),
                     stream.getGeneration(), e.what());
            }
            if (!r) return r;
            if (m_doc.decodeLimitError()) return {}; // the pipeline reports it
        }
        return {};
    }

private:
    Kind kindOf(Object stream) {
        Object dict = stream.getDict();
        // Content is tested first, so a stream that a page draws as content is salvaged as such,
        // whatever its /Subtype says.
        if (m_use.isContent(stream) || holdsContent(stream)) return Kind::Content;
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) return Kind::Image;
        if (m_use.isFont(stream)) return Kind::Font;
        return Kind::Other;
    }

    // The text starts with a space so that it can directly follow the object number, as in "12 0
    // on page 3", and is empty for a stream no page reaches.
    std::string where(Object stream) {
        auto page = m_use.pageOf(stream);
        return page ? format(" on page %d", *page) : std::string();
    }

    Status repair(Object stream) {
        const Kind kind = kindOf(stream);
        std::string unknown;
        auto filters = streamFilters(stream, unknown);
        if (!filters) {
            // Content with an unknown filter is emptied, so the page survives without it; for
            // other kinds undecodable() drops the stream or fails.
            if (kind == Kind::Content) return emptyContent(stream, "unknown filter " + unknown);
            return undecodable(stream, kind, "unknown filter " + unknown);
        }
        // Has to come before the test below: [/LZWDecode /JPXDecode] shrinks to [/JPXDecode], and
        // only then is the stream left alone as data that cannot be decoded.
        if (auto r = undoLzw(stream, kind, *filters); !r) return r;
        // Data the library cannot decode is taken as it is.
        if (!allDecoded(*filters)) return {};
        if (kind == Kind::Content) return repairContent(stream);
        // Content has already been handled, as its syntax can be damaged without any filter. For
        // other kinds, unfiltered data has nothing that could fail to decode.
        if (filters->empty()) return {};
        auto whole = m_doc.checkStreamDecodes(stream);
        if (whole) return {}; // whole, or too large to tell
        if (kind == Kind::Image) return repairImage(stream, whole.error());
        return undecodable(stream, kind, reasonOf(whole.error()));
    }

    // LZW followed by a filter the writer keeps (an LZW-compressed JPEG, say): the writer would
    // copy it with LZW, which PDF/A forbids, so the filters up to the last LZW are undone here.
    // `filters` then holds the ones that remain.
    Status undoLzw(Object stream, Kind kind, std::vector<const FilterName*>& filters) {
        // The size of the list stands for "no LZW". For [/ASCII85Decode /LZWDecode /DCTDecode] the
        // result is 1, so the first two filters are undone and /DCTDecode remains.
        std::size_t lastLzw = filters.size();
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (std::string(filters[i]->full) == "/LZWDecode") lastLzw = i;
        if (lastLzw == filters.size() ||
            std::all_of(filters.begin(), filters.end(), writerDecodes))
            return {};
        // Everything up to the last LZW must be undone, so one filter in that range outside the
        // writer's set, as in [/RunLengthDecode /LZWDecode], fails the conversion.
        for (std::size_t i = 0; i <= lastLzw; ++i)
            if (!writerDecodes(filters[i]))
                return fail(format("%s %d %d%s is compressed with LZW behind %s, which cannot be "
                                   "undone", kindName(kind), stream.getObjectID(),
                                   stream.getGeneration(), where(stream).c_str(),
                                   filters[i]->full));
        Object dict = stream.getDict();
        Object parms = dict.getKey("/DecodeParms");
        // Builds the part [from, to) of the filters or of their parameters, keeping the two in
        // step. A parameter array may be shorter than the filter list and is filled up with nulls;
        // a single dictionary belongs to the first filter.
        auto split = [&](std::size_t from, std::size_t to, bool names) {
            std::vector<Object> part;
            for (std::size_t i = from; i < to; ++i)
                part.push_back(names ? Object::newName(filters[i]->full)
                                     : parms.isArray() && static_cast<int>(i) < parms.getArrayNItems()
                                         ? parms.getArrayItem(static_cast<int>(i))
                                         : (i == 0 && parms.isDictionary() ? parms : Object::newNull()));
            return Object::newArray(part);
        };
        Object restFilters = split(lastLzw + 1, filters.size(), true);
        Object restParms = split(lastLzw + 1, filters.size(), false);
        // The dictionary names only the leading filters for a moment, so decoding stops right
        // behind the last LZW and leaves, for instance, the bytes of a JPEG file intact.
        dict.replaceKey("/Filter", split(0, lastLzw + 1, true));
        dict.replaceKey("/DecodeParms", split(0, lastLzw + 1, false));
        auto decoded = m_doc.decodeStream(stream);
        if (!decoded) {
            if (m_doc.decodeLimitError()) return {};
            return undecodable(stream, kind, reasonOf(decoded.error()));
        }
        if (auto r = m_doc.replaceStreamData(stream, *decoded); !r) return r;
        // The new data is still encoded with the remaining filters, so they must be named again
        // after it is stored.
        dict.replaceKey("/Filter", restFilters);
        bool anyParms = false;
        for (auto& p : restParms.aitems())
            anyParms = anyParms || !p.isNull();
        if (anyParms) dict.replaceKey("/DecodeParms", restParms);
        // The caller goes on with this list, so it has to match the dictionary from here on.
        filters.erase(filters.begin(), filters.begin() + static_cast<long>(lastLzw) + 1);
        warn("%s %d %d%s: LZW compression undone (%s kept)", kindName(kind), stream.getObjectID(),
             stream.getGeneration(), where(stream).c_str(), restFilters.unparse().c_str());
        return {};
    }

    // Content is rewritten for two reasons: its data does not decode to the end, or it decodes but
    // its facts point to doubtful syntax or an inline image. Other content returns without being
    // decoded again here.
    Status repairContent(Object stream) {
        ContentFacts facts = contentFacts(m_doc, m_facts, stream);
        if (m_doc.decodeLimitError()) return {};
        std::string data;
        bool cut = false;
        if (facts.decodeError) {
            // `data` collects what comes out before the damage, so a failed decode can still leave
            // something to salvage.
            auto decoded = m_doc.decodeStream(stream, SIZE_MAX, nullptr, &data);
            if (m_doc.decodeLimitError()) return {};
            if (decoded) { // decoded this time: nothing to mend
                data = std::move(*decoded);
            } else {
                cut = true;
                if (data.empty())
                    return emptyContent(stream, reasonOf(decoded.error()));
            }
        } else if ((facts.suspectSyntax || facts.inlineImage) &&
                   !(stream.isIndirect() && m_joined.count(stream.getObjGen()))) {
            auto decoded = m_doc.decodeStream(stream);
            if (!decoded) return {};
            data = std::move(*decoded);
        } else {
            return {};
        }
        // Operands at the end are kept only when the data is whole. In a cut stream their operator
        // was lost with the rest, and the next stream would otherwise apply its first operator to
        // them.
        auto salvaged = salvageContent(data, PdfDocument::kMaxDecodedStreamBytes,
                                       !cut && m_use.continues(stream));
        if (!salvaged) return fail(format("content stream %d %d%s", stream.getObjectID(),
                                          stream.getGeneration(), where(stream).c_str()),
                                   salvaged.error());
        if (!cut && !salvaged->changed) return {};
        if (auto r = m_doc.replaceStreamData(stream, salvaged->content); !r) return r;
        const std::string id = format("%d %d%s", stream.getObjectID(), stream.getGeneration(),
                                      where(stream).c_str());
        // A problem can be noted without any operation being dropped, so both are tested. What is
        // left for the other branch is a change made for inline images alone.
        if (cut || salvaged->droppedOperations > 0 || !salvaged->firstProblem.empty()) {
            std::string why = cut ? reasonOf(*facts.decodeError) : salvaged->firstProblem;
            warn("content stream %s is damaged (%s): kept what parses, %d operation(s) dropped",
                 id.c_str(), why.c_str(), salvaged->droppedOperations);
        } else {
            warn("content stream %s: %d inline image(s) compressed with LZW re-encoded with Flate",
                 id.c_str(), salvaged->reencodedImages);
        }
        return {};
    }

    // Used when not a single byte can be won from a content stream. Unlike undecodable() it does
    // not fail for a stream in use: the page keeps its other content.
    Status emptyContent(Object stream, const std::string& why) {
        if (auto r = m_doc.replaceStreamData(stream, std::string()); !r) return r;
        warn("content stream %d %d%s cannot be decoded (%s): it draws nothing", stream.getObjectID(),
             stream.getGeneration(), where(stream).c_str(), why.c_str());
        return {};
    }

    // Called after the full check has failed, and decodes once more to get hold of the partial
    // bytes. With 100 bytes to a row, 6000 decoded bytes keep the first 60 rows.
    Status repairImage(Object stream, const Error& damage) {
        std::string data;
        auto decoded = m_doc.decodeStream(stream, SIZE_MAX, nullptr, &data);
        if (m_doc.decodeLimitError()) return {};
        if (decoded) return {}; // decodes after all: nothing to mend
        if (data.empty()) return undecodable(stream, Kind::Image, reasonOf(damage));
        // Short data is drawn as viewers draw it: the rows that are missing stay unpainted.
        if (auto r = m_doc.replaceStreamData(stream, data); !r) return r;
        warn("image %d %d%s is damaged (%s): kept what decodes",
             stream.getObjectID(), stream.getGeneration(), where(stream).c_str(),
             reasonOf(damage).c_str());
        return {};
    }

    // The page walk decides between failing and dropping. It passes over /Metadata and /Thumb, so
    // a broken thumbnail reached in no other way is removed and does not stop the conversion.
    Status undecodable(Object stream, Kind kind, const std::string& why) {
        if (m_use.pageOf(stream))
            return fail(format("%s %d %d%s cannot be decoded: %s", kindName(kind),
                               stream.getObjectID(), stream.getGeneration(),
                               where(stream).c_str(), why.c_str()));
        info("%s %d %d cannot be decoded (%s) and no page uses it: dropped", kindName(kind),
             stream.getObjectID(), stream.getGeneration(), why.c_str());
        if (stream.isIndirect())
            m_doc.removeObject(stream.getObjGen());
        return {};
    }

    // Both references come from the caller and must outlive the repairer.
    PdfDocument& m_doc;
    ContentFactsCache& m_facts;
    // Filled by the first loop of run() and only read after that.
    PageUse m_use;
    std::set<QPDFObjGen> m_joined;
};

} // namespace
} // namespace streams

// Turns exceptions into a failed Status. Those thrown while one stream is repaired are caught in
// run(), so what arrives here comes from steps such as reading the pages or listing the streams.
Status repairStreams(PdfDocument& doc, const ConversionOptions&, ConversionRun& run) {
    try {
        return streams::Repairer(doc, run.contentFacts).run();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer
