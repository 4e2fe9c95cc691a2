#include "fixer/colour/default_cmyk.h"

#include <exception>
#include <set>
#include <string>

#include "fixer/colour/cmyk_profile.h"
#include "fixer/content_facts.h"
#include "fixer/content_tokens.h"

namespace nuvra::fixer::colour {
namespace {

// True when the content holds a CMYK colour operator (k, K), or names DeviceCMYK or the inline
// image abbreviation CMYK (inline image data may give a false hit, which only costs an unused
// entry).
bool contentUsesCmyk(const std::string &data) {
    bool found = false;
    forEachContentToken(data, [&found](std::string_view t) {
        found = found || t == "k" || t == "K" || t == "/DeviceCMYK" || t == "/CMYK";
    });
    return found;
}

// True when `object` names DeviceCMYK anywhere in its dictionaries and arrays (colour spaces,
// image dictionaries, shadings, soft-mask groups). Nested resource dictionaries and form
// XObjects are judged on their own, and stream data is not read here.
bool mentionsCmyk(Object object, std::set<QPDFObjGen> &seen, int depth = 0) {
    if (depth > 32)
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
    if (object.isStream() && dict.getKey("/Subtype").isNameAndEquals("/Form"))
        return dict.getKey("/Group").isDictionary() &&
               mentionsCmyk(dict.getKey("/Group"), seen, depth + 1);
    for (auto const &key : dict.getKeys()) {
        if (key == "/Resources" || key == "/Parent" || key == "/Font")
            continue;
        if (mentionsCmyk(dict.getKey(key), seen, depth + 1))
            return true;
    }
    return false;
}

// The decoded content of a page (all its content streams) or of a form or pattern stream.
std::string contentOf(PdfDocument &doc, Object object) {
    std::string out;
    auto add = [&](Object stream) {
        if (!stream.isStream())
            return;
        if (auto data = doc.decodeStream(stream)) {
            out += *data;
            out += '\n';
        }
    };
    if (object.isStream()) {
        add(object);
    } else {
        Object contents = object.getKey("/Contents");
        if (contents.isArray())
            for (int i = 0, n = contents.getArrayNItems(); i < n; ++i)
                add(contents.getArrayItem(i));
        else
            add(contents);
    }
    return out;
}

bool isTilingPattern(Object dict) {
    Object type = dict.getKey("/PatternType");
    return type.isInteger() && type.getIntValue() == 1;
}

bool usesCmyk(PdfDocument &doc, Object owner, Object resources) {
    std::set<QPDFObjGen> seen;
    Object dict = owner.isStream() ? owner.getDict() : owner;
    if (dict.getKey("/Group").isDictionary() && mentionsCmyk(dict.getKey("/Group"), seen))
        return true;
    for (const char *key : {"/ColorSpace", "/XObject", "/Shading", "/Pattern", "/ExtGState"})
        if (mentionsCmyk(resources.getKey(key), seen))
            return true;
    // Read from the streams' facts; only content whose streams split a string is joined again.
    auto drawn = drawnContentFacts(doc, owner);
    return drawn ? drawn->cmyk : contentUsesCmyk(contentOf(doc, owner));
}

} // namespace

Result<int> installDefaultCmyk(PdfDocument &doc) {
    try {
        Object profile; // made on first need, shared by every resource dictionary
        std::set<QPDFObjGen> done;
        int installed = 0;
        for (Object &object : doc.allObjects()) {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary())
                continue;
            Object resources;
            if (!object.isStream() && dict.getKey("/Type").isNameAndEquals("/Page"))
                resources = pageResources(object);
            else if (object.isStream() && (dict.getKey("/Subtype").isNameAndEquals("/Form") ||
                                           isTilingPattern(dict)))
                resources = dict.getKey("/Resources");
            // A form without resources of its own draws with its page's.
            if (!resources.isDictionary())
                continue;
            if (resources.isIndirect() && done.count(resources.getObjGen()))
                continue;
            if (!usesCmyk(doc, object, resources))
                continue;
            if (resources.isIndirect())
                done.insert(resources.getObjGen());

            Object spaces = resources.getKey("/ColorSpace");
            if (!spaces.isDictionary()) {
                spaces = Object::newDictionary();
                resources.replaceKey("/ColorSpace", spaces);
            }
            Object current = spaces.getKey("/DefaultCMYK");
            if (current.isArray() && current.getArrayNItems() == 2 &&
                current.getArrayItem(0).isNameAndEquals("/ICCBased") &&
                current.getArrayItem(1).isStream())
                continue;
            if (!profile.isInitialized() || profile.isNull()) {
                auto stream = doc.newFlateStream(cmykProfile());
                if (!stream)
                    return std::unexpected(stream.error());
                stream->getDict().replaceKey("/N", Object::newInteger(4));
                profile = *stream;
            }
            Object space = Object::newArray();
            space.appendItem(Object::newName("/ICCBased"));
            space.appendItem(profile);
            spaces.replaceKey("/DefaultCMYK", space);
            ++installed;
        }
        return installed;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer::colour
