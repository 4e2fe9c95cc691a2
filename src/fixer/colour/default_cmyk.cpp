#include "fixer/colour/default_cmyk.h"

#include <exception>
#include <map>
#include <set>
#include <string>

#include "fixer/colour/cmyk_profile.h"
#include "fixer/content/facts.h"
#include "fixer/content/operators.h"
#include "fixer/content/tokens.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer::colour {
namespace {

constexpr int kMaxDepth = 32;

// True when the content holds a CMYK colour operator (k, K), or names DeviceCMYK or the inline
// image abbreviation CMYK (inline image data may give a false hit, which only costs an unused
// entry).
bool contentUsesCmyk(const std::string& data) {
    bool found = false;
    forEachContentToken(data, [&found](std::string_view t) {
        found = found || deviceColourOfOperator(t) == kDeviceCmyk ||
                deviceColourOfName(t, true) == kDeviceCmyk;
    });
    return found;
}

bool isDeviceSpaceName(std::string_view name) {
    for (std::string_view device : {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern", "/G",
                                    "/RGB", "/CMYK"})
        if (name == device)
            return true;
    return false;
}

// True when the content draws a named resource: an XObject, graphics state, shading, font,
// colour space, pattern or property list. Device colour spaces need none. Inline image data may
// give a false hit, which only keeps the content with the resources it had.
bool namesResources(const std::string& data) {
    bool uses = false, inImage = false;
    std::string_view prev, prev2;
    forEachContentToken(data, [&](std::string_view t) {
        bool name = prev.starts_with('/');
        if (t == "BI" || t == "ID") {
            inImage = t == "BI";
        } else if (inImage) {
            uses = uses || ((prev == "/CS" || prev == "/ColorSpace") && t.starts_with('/') &&
                            !isDeviceSpaceName(t));
        } else if (t == "Do" || t == "gs" || t == "sh" || t == "scn" || t == "SCN" ||
                   t == "BDC" || t == "DP") {
            uses = uses || name;
        } else if (t == "cs" || t == "CS") {
            uses = uses || (name && !isDeviceSpaceName(prev));
        } else if (t == "Tf") {
            uses = uses || prev2.starts_with('/');
        }
        prev2 = prev;
        prev = t;
    });
    return uses;
}

bool isTilingPattern(Object dict) {
    Object type = dict.getKey("/PatternType");
    return type.isInteger() && type.getIntValue() == 1;
}

// A form XObject, also one whose writer left out the Subtype (appearance streams often do): a
// stream with a bounding box that is no tiling pattern.
bool isForm(Object stream) {
    if (!stream.isStream())
        return false;
    Object dict = stream.getDict();
    Object subtype = dict.getKey("/Subtype");
    if (subtype.isName())
        return subtype.getName() == "/Form";
    return dict.hasKey("/BBox") && !isTilingPattern(dict);
}

bool isType3Font(Object object) {
    return object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type3") &&
           object.getKey("/CharProcs").isDictionary();
}

// True when `object` names DeviceCMYK anywhere in its dictionaries and arrays (colour spaces,
// image dictionaries, shadings, soft-mask groups). Nested resource dictionaries, fonts and form
// XObjects are judged on their own, and stream data is not read here.
bool mentionsCmyk(Object object, std::set<QPDFObjGen>& seen, int depth = 0) {
    if (depth > kMaxDepth)
        return false;
    if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
        return false;
    if (object.isName())
        return object.getName() == "/DeviceCMYK";
    if (object.isArray()) {
        for (int i = 0, n = object.getArrayNItems(); i < n; ++i)
            if (mentionsCmyk(object.getArrayItem(i), seen, depth + 1))
                return true;
        return false;
    }
    Object dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary())
        return false;
    if (isForm(object))
        return dict.getKey("/Group").isDictionary() &&
               mentionsCmyk(dict.getKey("/Group"), seen, depth + 1);
    for (auto const& key : dict.getKeys()) {
        if (key == "/Resources" || key == "/Parent" || key == "/Font")
            continue;
        if (mentionsCmyk(dict.getKey(key), seen, depth + 1))
            return true;
    }
    return false;
}

// The decoded content of a page (all its content streams), of a form or pattern stream, or of
// all glyph procedures of a Type 3 font.
std::string contentOf(PdfDocument& doc, Object object) {
    std::string out;
    auto add = [&](Object stream) {
        if (!stream.isStream())
            return;
        if (auto data = doc.decodeStream(stream)) {
            out += *data;
            out += '\n';
        }
    };
    if (isType3Font(object)) {
        Object procs = object.getKey("/CharProcs");
        for (auto const& key : procs.getKeys())
            add(procs.getKey(key));
    } else {
        for (Object& stream : contentStreams(object)) add(stream);
    }
    return out;
}

// Collects the appearance streams of one annotation: normal, rollover and down, each a stream
// or a dictionary of appearance states.
void addAppearances(Object annot, std::set<QPDFObjGen>& streams) {
    Object ap = annot.isDictionary() ? annot.getKey("/AP") : Object::newNull();
    if (!ap.isDictionary())
        return;
    for (const char *key : {"/N", "/R", "/D"}) {
        Object entry = ap.getKey(key);
        if (entry.isStream()) {
            streams.insert(entry.getObjGen());
        } else if (entry.isDictionary()) {
            for (auto const& state : entry.getKeys())
                if (entry.getKey(state).isStream())
                    streams.insert(entry.getKey(state).getObjGen());
        }
    }
}

// The built-in CMYK profile as one stream and one colour space array, made on first need.
class ProfileSpace {
public:
    explicit ProfileSpace(PdfDocument& doc) : m_doc(doc) {}

    // [/ICCBased <profile>], a new direct array each time.
    Result<Object> direct() {
        if (m_profile.isNull()) {
            auto stream = m_doc.newFlateStream(cmykProfile());
            if (!stream)
                return std::unexpected(stream.error());
            stream->getDict().replaceKey("/N", Object::newInteger(4));
            m_profile = *stream;
        }
        Object space = Object::newArray();
        space.appendItem(Object::newName("/ICCBased"));
        space.appendItem(m_profile);
        return space;
    }

    // One indirect [/ICCBased <profile>] shared by every alternate, so that Separations of the
    // same name keep identical alternates.
    Result<Object> shared() {
        if (m_shared.isNull()) {
            auto space = direct();
            if (!space)
                return space;
            m_shared = m_doc.addObject(*space);
        }
        return m_shared;
    }

private:
    PdfDocument& m_doc;
    Object m_profile = Object::newNull();
    Object m_shared = Object::newNull();
};

// Replaces DeviceCMYK as the alternate of Separation and DeviceN arrays, and as the process
// colour space of DeviceN attributes, in `object` and the direct objects inside it (indirect
// ones are visited on their own). Returns how many were replaced.
Result<int> profileAlternates(Object object, ProfileSpace& profile, int depth = 0) {
    if (depth > kMaxDepth)
        return 0;
    int replaced = 0;
    auto recurse = [&](Object child) -> Status {
        if (child.isIndirect() || !(child.isArray() || child.isDictionary()))
            return {};
        auto r = profileAlternates(child, profile, depth + 1);
        if (!r)
            return std::unexpected(r.error());
        replaced += *r;
        return {};
    };
    if (object.isArray()) {
        int n = object.getArrayNItems();
        bool special = n >= 4 && (object.getArrayItem(0).isNameAndEquals("/Separation") ||
                                  object.getArrayItem(0).isNameAndEquals("/DeviceN"));
        if (special && object.getArrayItem(2).isNameAndEquals("/DeviceCMYK")) {
            auto space = profile.shared();
            if (!space)
                return std::unexpected(space.error());
            object.setArrayItem(2, *space);
            ++replaced;
        }
        for (int i = 0; i < n; ++i)
            if (auto r = recurse(object.getArrayItem(i)); !r)
                return std::unexpected(r.error());
        return replaced;
    }
    Object dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary())
        return 0;
    // A DeviceN process dictionary: its colour space and the names of its components.
    if (dict.hasKey("/Components") && dict.getKey("/ColorSpace").isNameAndEquals("/DeviceCMYK")) {
        auto space = profile.shared();
        if (!space)
            return std::unexpected(space.error());
        dict.replaceKey("/ColorSpace", *space);
        ++replaced;
    }
    for (auto const& key : dict.getKeys())
        if (auto r = recurse(dict.getKey(key)); !r)
            return std::unexpected(r.error());
    return replaced;
}

class CmykUse {
public:
    CmykUse(PdfDocument& doc, ContentFactsCache& facts) : m_doc(doc), m_facts(facts) {}

    // True when `owner` (a page, form, pattern, Type 3 font or appearance stream) draws with
    // DeviceCMYK through `resources` (null when it has none), its group or its content.
    bool operator()(Object owner, Object resources) {
        std::set<QPDFObjGen> seen;
        Object dict = owner.isStream() ? owner.getDict() : owner;
        if (dict.getKey("/Group").isDictionary() && mentionsCmyk(dict.getKey("/Group"), seen))
            return true;
        if (resources.isDictionary()) {
            for (const char *key : {"/ColorSpace", "/XObject", "/Shading", "/Pattern", "/ExtGState"})
                if (mentionsCmyk(resources.getKey(key), seen))
                    return true;
            if (borrowerUsesCmyk(resources.getKey("/XObject"), isForm) ||
                borrowerUsesCmyk(resources.getKey("/Font"), isType3Font))
                return true;
        }
        return drawnUsesCmyk(owner);
    }

    // True when the content of `object` uses DeviceCMYK; an indirect object is judged once.
    bool inContent(Object object) {
        if (!object.isIndirect())
            return drawnUsesCmyk(object);
        auto [known, added] = m_content.try_emplace(object.getObjGen(), false);
        if (added)
            known->second = drawnUsesCmyk(object);
        return known->second;
    }

private:
    // Read from the streams' facts; only content whose streams split a string is joined again.
    // A Type 3 font's glyph procedures are separate content streams, each judged on its own.
    bool drawnUsesCmyk(Object owner) {
        if (!owner.isStream() && isType3Font(owner)) {
            Object procs = owner.getKey("/CharProcs");
            if (!procs.isDictionary())
                return false;
            for (auto const& key : procs.getKeys()) {
                Object proc = procs.getKey(key);
                if (proc.isStream() && contentFacts(m_doc, m_facts, proc).cmyk)
                    return true;
            }
            return false;
        }
        auto drawn = drawnContentFacts(m_doc, m_facts, owner);
        return drawn ? drawn->cmyk : contentUsesCmyk(contentOf(m_doc, owner));
    }

    // True when a form or Type 3 font of `entries` has no resources of its own (so draws with
    // those of its user) and its content uses DeviceCMYK.
    bool borrowerUsesCmyk(Object entries, bool (*kind)(Object)) {
        if (!entries.isDictionary())
            return false;
        for (auto const& key : entries.getKeys()) {
            Object entry = entries.getKey(key);
            if (!kind(entry))
                continue;
            Object dict = entry.isStream() ? entry.getDict() : entry;
            if (!dict.getKey("/Resources").isDictionary() && inContent(entry))
                return true;
        }
        return false;
    }

    PdfDocument& m_doc;
    ContentFactsCache& m_facts;
    std::map<QPDFObjGen, bool> m_content; // borrowers judged so far
};

// Installs DefaultCMYK in `resources` unless an ICC-based one is there. True when installed.
Result<bool> install(Object resources, ProfileSpace& profile) {
    Object spaces = resources.getKey("/ColorSpace");
    if (!spaces.isDictionary()) {
        spaces = Object::newDictionary();
        resources.replaceKey("/ColorSpace", spaces);
    }
    Object current = spaces.getKey("/DefaultCMYK");
    if (current.isArray() && current.getArrayNItems() == 2 &&
        current.getArrayItem(0).isNameAndEquals("/ICCBased") && current.getArrayItem(1).isStream())
        return false;
    auto space = profile.direct();
    if (!space)
        return std::unexpected(space.error());
    spaces.replaceKey("/DefaultCMYK", *space);
    return true;
}

} // namespace

Result<CmykCoverage> installDefaultCmyk(PdfDocument& doc, ContentFactsCache& facts) {
    try {
        ProfileSpace profile(doc);
        CmykCoverage coverage;
        std::vector<Object> objects = doc.allObjects();
        for (Object& object : objects) {
            auto replaced = profileAlternates(object, profile);
            if (!replaced)
                return std::unexpected(replaced.error());
            coverage.alternates += *replaced;
        }

        std::set<QPDFObjGen> appearances;
        for (Object& object : objects) {
            if (object.isStream() || !object.isDictionary() ||
                !object.getKey("/Type").isNameAndEquals("/Page"))
                continue;
            Object annots = object.getKey("/Annots");
            for (int i = 0, n = annots.isArray() ? annots.getArrayNItems() : 0; i < n; ++i)
                addAppearances(annots.getArrayItem(i), appearances);
        }

        CmykUse usesCmyk(doc, facts);
        std::set<QPDFObjGen> done;
        auto cover = [&](Object object) -> Status {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary())
                return {};
            bool page = !object.isStream() && dict.getKey("/Type").isNameAndEquals("/Page");
            bool appearance = object.isStream() && appearances.count(object.getObjGen());
            bool type3 = isType3Font(object);
            Object resources;
            if (page)
                resources = pageResources(object);
            else if (appearance || type3 || isForm(object) ||
                     (object.isStream() && isTilingPattern(dict)))
                resources = dict.getKey("/Resources");
            else
                return {};
            // A page or an appearance stream without any resources, and a Type 3 font whose
            // glyphs need none, get a dictionary of their own. Other forms and Type 3 fonts
            // without resources draw with their user's, which are judged with them.
            if (!resources.isDictionary() && !page && !appearance) {
                if (!type3 || !usesCmyk.inContent(object) ||
                    namesResources(contentOf(doc, object)))
                    return {};
            } else if (resources.isIndirect() && done.count(resources.getObjGen())) {
                return {};
            } else if (!usesCmyk(object, resources)) {
                return {};
            }
            if (!resources.isDictionary()) {
                resources = Object::newDictionary();
                dict.replaceKey("/Resources", resources);
            }
            if (resources.isIndirect())
                done.insert(resources.getObjGen());
            auto installed = install(resources, profile);
            if (!installed)
                return std::unexpected(installed.error());
            coverage.dictionaries += *installed ? 1 : 0;
            return {};
        };
        // Type 3 fonts and appearance streams first: once they hold resources of their own, the
        // pages that use them need no DefaultCMYK for them.
        for (bool first : {true, false})
            for (Object& object : objects) {
                bool early = isType3Font(object) ||
                             (object.isStream() && appearances.count(object.getObjGen()));
                if (early != first)
                    continue;
                if (auto r = cover(object); !r)
                    return std::unexpected(r.error());
            }
        return coverage;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status describeDeviceCmyk(PdfDocument& doc, const ConversionOptions&, ConversionRun& run) {
    auto coverage = installDefaultCmyk(doc, run.contentFacts);
    if (!coverage) {
        warn("Unable to describe DeviceCMYK colours with a profile: %s",
             coverage.error().message().c_str());
        return {};
    }
    if (coverage->alternates > 0)
        info("Gave %d Separation/DeviceN colour space(s) the CMYK profile as alternate in place "
             "of DeviceCMYK",
             coverage->alternates);
    if (coverage->dictionaries > 0)
        info("Described DeviceCMYK colours with the CMYK profile (DefaultCMYK) in %d resource "
             "dictionaries",
             coverage->dictionaries);
    return {};
}

} // namespace nuvra::fixer::colour
