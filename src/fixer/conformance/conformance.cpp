/*
 * Brings the document's objects and content streams within the PDF/A-2 rules, in an order the
 * later steps rely on. enforceConformanceRules first gives the pages their boxes and scales
 * destinations, then Walker follows references from the trailer, repairs values in place and
 * gathers content streams. Streams whose facts call for it are rewritten through conformContent,
 * and the catalog repairs come last. One Repairs object passes through these steps and is logged
 * at the end; a refusal returns early, before that log.
 */
#include "fixer/conformance/conformance.h"

#include <set>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

#include "fixer/conformance/content_operators.h"
#include "fixer/conformance/embedded_files.h"
#include "fixer/conformance/intents.h"
#include "fixer/conformance/level_a.h"
#include "fixer/conformance/limits.h"
#include "fixer/conformance/names.h"
#include "fixer/conformance/optional_content.h"
#include "fixer/conformance/page_boxes.h"
#include "fixer/conformance/page_scale.h"
#include "fixer/conformance/repairs.h"
#include "fixer/conformance/stream_keys.h"
#include "fixer/content/facts.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace conformance {
namespace {

// Direct objects nest only as deep as the parser allows; this bounds a hostile file anyway.
constexpr int kMaxDirectDepth = 500;

// Visits every object the writer will keep (reachable from the trailer) once, repairing values
// in place and collecting the content streams for the second pass.
class Walker {
public:
    Walker(PdfDocument& doc, Repairs& repairs, bool languages)
        : m_doc(doc), m_repairs(repairs), m_languages(languages) {}

    Status run(Object trailer) {
        for (const auto& key : trailer.getKeys()) {
            // The encryption dictionary is not queued from here, so its strings and numbers are
            // not put through the value repairs.
            if (key == "/Encrypt") continue;
            enqueue(trailer.getKey(key));
        }
        // An explicit stack stands in for recursion across references, so a long chain of linked
        // objects uses heap memory and not call stack. The object queued last is visited first.
        while (!m_pending.empty()) {
            Object o = m_pending.back();
            m_pending.pop_back();
            // A damaged object the library cannot read is passed over, as the writer would
            // carry it as it is; refusals come back as values, not exceptions.
            try {
                if (o.isStream()) {
                    if (auto r = visitStream(o); !r) return r;
                } else if (o.isDictionary() || o.isArray()) {
                    if (auto r = visitContainer(o, 0); !r) return r;
                }
            } catch (const std::exception& e) {
                // Repairs made in this object before the exception stay in place, and the walk
                // goes on with the next object.
                warn("unable to check object %d: %s", o.getObjectID(), e.what());
            }
        }
        return {};
    }

    const std::vector<Object>& contentStreams() const { return m_contents; }

private:
    // An object counts as seen when it is queued, not when it is visited, so a second reference or
    // a cycle back to it adds nothing. Direct values are ignored here; inside containers fixValue
    // handles them.
    void enqueue(Object o) {
        if (o.isIndirect() && m_seen.insert(o.getObjGen()).second) m_pending.push_back(o);
    }

    // Several pages can share a stream. Keeping it once means the second pass repairs it, and
    // counts its repairs, a single time.
    void markContent(Object o) {
        if (o.isStream() && m_contentSeen.insert(o.getObjGen()).second) m_contents.push_back(o);
    }

    Status visitStream(Object stream) {
        if (auto r = fixExternalStreamKeys(stream, m_repairs); !r) return r;
        Object dict = stream.getDict();
        Object subtype = entry(dict, "/Subtype");
        if (subtype.isNameAndEquals("/Image")) fixIntent(dict, "/Intent", m_repairs);
        // This test looks at the stream alone. Streams that only their owner identifies, such as
        // page contents, are marked by noteContentStreams.
        if (holdsContent(stream)) markContent(stream);
        return visitContainer(dict, 0);
    }

    // Notes the content streams a dictionary points at: page contents, glyph procedures of a
    // Type 3 font, appearance streams of an annotation.
    void noteContentStreams(Object dict) {
        if (entry(dict, "/Type").isNameAndEquals("/Page"))
            for (Object& stream : fixer::contentStreams(dict)) markContent(stream);
        if (entry(dict, "/Subtype").isNameAndEquals("/Type3")) {
            Object procs = dict.getKey("/CharProcs");
            if (procs.isDictionary())
                for (const auto& key : procs.getKeys())
                    markContent(procs.getKey(key));
        }
        Object ap = entry(dict, "/AP");
        if (ap.isDictionary()) {
            for (const auto& key : ap.getKeys()) {
                Object appearance = ap.getKey(key);
                // An AP entry is either one stream or a dictionary of states: /N with the states
                // /On and /Off marks two streams, while a plain /N stream is marked by the branch
                // below.
                if (appearance.isDictionary() && !appearance.isStream()) {
                    for (const auto& state : appearance.getKeys())
                        markContent(appearance.getKey(state));
                } else {
                    markContent(appearance);
                }
            }
        }
    }

    Status checkDeviceN(Object array) {
        if (array.getArrayNItems() < 2 || !array.getArrayItem(0).isNameAndEquals("/DeviceN"))
            return {};
        // The second element lists the colourants, so its length is their number: with the limit
        // of 32, an array of 33 names ends the conversion, as no colourant can be dropped without
        // changing the colour.
        Object names = array.getArrayItem(1);
        if (names.isArray() && static_cast<size_t>(names.getArrayNItems()) > kMaxDeviceNColourants)
            return fail(format("a DeviceN colour space has %d colourants (at most %zu allowed)",
                               names.getArrayNItems(), kMaxDeviceNColourants));
        return {};
    }

    // Depth counts direct nesting only. It is 0 for an object taken from the stack and grows by
    // one for each direct container that fixValue enters; references go to the stack instead, so a
    // cycle cannot recurse.
    Status visitContainer(Object c, int depth) {
        if (depth > kMaxDirectDepth) return {};
        if (c.isArray()) {
            if (auto r = checkDeviceN(c); !r) return r;
            for (int i = 0; i < c.getArrayNItems(); ++i) {
                auto fixed = fixValue(c.getArrayItem(i), depth);
                if (!fixed) return std::unexpected(fixed.error());
                if (*fixed) c.setArrayItem(i, **fixed);
            }
            return {};
        }
        Object type = entry(c, "/Type");
        if (type.isNameAndEquals("/Page")) {
            // The page loop in enforceConformanceRules has been over the numbered pages already;
            // this also reaches a Page dictionary found only by reference.
            if (auto r = fixPageBoxes(m_doc, c, m_repairs); !r) return r;
        } else if (type.isNameAndEquals("/Pages")) {
            dropNodeBoxes(c, m_repairs);
        }
        noteContentStreams(c);
        fixEmbeddedFileNames(c, m_repairs);
        fixIntent(c, "/RI", m_repairs);
        if (m_languages) fixLanguage(c, m_repairs);
        // getKeys returns a copy of the key set, so entries can be removed and added inside the
        // loop, and a key added here is not visited again.
        for (const auto& key : c.getKeys()) {
            Object value = c.getKey(key);
            auto fixed = fixValue(value, depth);
            if (!fixed) return std::unexpected(fixed.error());
            // Keys carry their leading slash, while conformingName takes and returns the bare
            // name, hence the slash taken off here and put back below.
            if (auto renamed = conformingName(std::string_view(key).substr(1))) {
                std::string newKey = "/" + *renamed;
                // Writing over an existing key would lose its value. This also catches two keys of
                // one dictionary that re-encode to the same name: the first is renamed, the second
                // is refused.
                if (c.hasKey(newKey))
                    return fail(format("the name %s cannot be re-encoded: the dictionary already "
                                       "holds %s",
                                       Object::newName(key).unparse().c_str(),
                                       Object::newName(newKey).unparse().c_str()));
                c.removeKey(key);
                // The renamed entry takes the repaired value if there is one, else the value it
                // had, so a key and its value can both change in one step.
                c.replaceKey(newKey, *fixed ? **fixed : value);
                ++m_repairs.renamedNames;
            } else if (*fixed) {
                c.replaceKey(key, **fixed);
            }
        }
        return {};
    }

    // The replacement for a direct value, if it needs one; containers are repaired in place.
    Result<std::optional<Object>> fixValue(Object v, int depth) {
        // The result has two layers: an error ends the walk, while an empty optional means that
        // the caller keeps the value it has. An indirect value is queued and its reference stays
        // untouched.
        if (v.isIndirect()) {
            enqueue(v);
            return std::optional<Object>();
        }
        if (v.isName()) {
            if (auto renamed = conformingName(std::string_view(v.getName()).substr(1))) {
                ++m_repairs.renamedNames;
                return std::optional<Object>(Object::newName("/" + *renamed));
            }
        } else if (v.isInteger()) {
            if (auto clamped = clampedInteger(v.getIntValue())) {
                ++m_repairs.clampedNumbers;
                return std::optional<Object>(Object::newInteger(*clamped));
            }
        } else if (v.isReal()) {
            if (auto clamped = clampedReal(v.getRealValue())) {
                ++m_repairs.clampedNumbers;
                return std::optional<Object>(Object::newReal(*clamped));
            }
        } else if (v.isString()) {
            if (auto shortened = shortenedString(v.getStringValue())) {
                ++m_repairs.shortenedStrings;
                return std::optional<Object>(Object::newString(*shortened));
            }
        } else if (v.isDictionary() || v.isArray()) {
            // A nested container is changed through its handle, so success gives back no
            // replacement; a refusal deep inside travels up and ends the walk.
            if (auto r = visitContainer(v, depth + 1); !r) return std::unexpected(r.error());
        }
        return std::optional<Object>();
    }

    PdfDocument& m_doc;
    Repairs& m_repairs;
    bool m_languages;
    // Holds what was ever queued, so an entry stays after its object leaves m_pending.
    std::set<QPDFObjGen> m_seen;
    std::vector<Object> m_pending;
    // Separate from m_seen, because a content stream is both walked as an object and listed for
    // the second pass.
    std::set<QPDFObjGen> m_contentSeen;
    std::vector<Object> m_contents;
};

} // namespace
} // namespace conformance

Status enforceConformanceRules(PdfDocument& doc, const ConversionOptions& options,
                               ConversionRun& run) {
    using namespace conformance;
    auto catalog = doc.catalog();
    if (!catalog) return std::unexpected(catalog.error());
    bool levelA = options.Level == rules::Level::A;
    Repairs repairs;
    // Language entries matter for level A and for PDF/UA. Without either, /Lang values are left
    // alone in dictionaries and in content.
    bool languages = levelA || options.ApplyPDFUA;
    try {
        // The pages first: a page that inherits a box the walk then drops from its node has
        // been given its own by then.
        for (int i = 1;; ++i) {
            // Pages are numbered from 1, and the first number without a page ends the loop.
            auto page = doc.page(i);
            if (!page) break;
            if (auto r = fixPageBoxes(doc, *page, repairs); !r) return r;
        }
        // Needs the scales in repairs, so it runs after the loop that passes repairs to
        // fixPageBoxes.
        scaleDestinations(doc, repairs.pageScales);
        Walker walker(doc, repairs, languages);
        if (auto r = walker.run(doc.trailer()); !r) return r;
        for (Object stream : walker.contentStreams()) {
            // The stream's facts hold the quick check's verdict: conforming content is not
            // decoded again.
            ContentFacts facts = contentFacts(doc, run.contentFacts, stream);
            // A /Lang name alone forces the full pass only when languages count: the same stream
            // is skipped at a level other than A without PDF/UA. A decode error does not skip
            // here, so that it gets its warning below.
            if (!facts.decodeError && !facts.mayNeedRepair && !(languages && facts.namesLang))
                continue;
            // A decode error already known is reused, which saves a second failing attempt.
            auto data = facts.decodeError
                            ? Result<std::string>(std::unexpected(*facts.decodeError))
                            : doc.decodeStream(stream);
            if (!data) {
                warn("unable to check content stream %d: %s", stream.getObjectID(),
                     data.error().message().c_str());
                continue;
            }
            auto fixed = conformContent(*data, languages, repairs);
            // Unlike a stream that cannot be decoded, which only gets a warning, content that
            // breaks a limit beyond repair fails the conversion.
            if (!fixed) return fail(format("object %d", stream.getObjectID()), fixed.error());
            // Written without a filter: the writer compresses it.
            if (*fixed)
                if (auto replaced = doc.replaceStreamData(stream, **fixed); !replaced)
                    return std::unexpected(replaced.error());
        }
        fixPermissions(*catalog, repairs);
        fixOptionalContent(*catalog, repairs);
        removeNonArchivalEmbeddedFiles(doc, *catalog, repairs);
        if (levelA) {
            markTagged(*catalog, repairs);
            mapStructureTypes(*catalog, repairs);
        }
        // An invalid catalog language removed above falls back to the default that the PDF/UA
        // repairs write for a document without one.
        if (options.ApplyPDFUA && !catalog->hasKey("/Lang"))
            catalog->replaceKey("/Lang", Object::newString("it"));
    } catch (const std::exception& e) {
        // Exceptions from the steps outside the walker's own handler end here as an ordinary
        // error.
        return fail(e.what());
    }
    logRepairs(repairs);
    return {};
}

} // namespace nuvra::fixer
