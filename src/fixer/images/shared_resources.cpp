/*
 * Gives a form XObject that shares a page's indirect resource dictionary its own copy, with the
 * XObject entries cut down to the names its content draws. A first pass collects the identities of
 * the pages' dictionaries, and a second compares the forms with them. The passes stay separate
 * because a form can come before its page in the object table.
 */
#include "fixer/images/shared_resources.h"

#include "fixer/content/facts.h"
#include "fixer/content/tokens.h"
#include "fixer/pdf/objects.h"

#include <exception>
#include <set>
#include <string>

namespace nuvra::fixer {
namespace {

// The names the content invokes with Do ("/Im1 Do").
std::set<std::string> drawnNames(const std::string& data) {
    std::set<std::string> names;
    std::string previous;
    forEachContentToken(data, [&](std::string_view t) {
        // Names keep their slash, so they compare directly with dictionary keys; a bare "/" is
        // ignored.
        if (t == "Do" && previous.size() > 1 && previous[0] == '/')
            names.insert(previous);
        previous = t;
    });
    return names;
}

} // namespace

Result<int> unshareFormResources(PdfDocument& doc, ContentFactsCache& facts) {
    try {
        std::set<QPDFObjGen> pageDicts;
        for (Object& object : doc.allObjects())
            if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
                Object resources = pageResources(object);
                if (resources.isIndirect())
                    pageDicts.insert(resources.getObjGen());
            }
        int unshared = 0;
        for (Object& object : doc.allObjects()) {
            if (!object.isStream())
                continue;
            Object dict = object.getDict();
            Object resources = dict.getKey("/Resources");
            if (!isFormXObject(object) || !resources.isIndirect() ||
                !resources.isDictionary() || !pageDicts.count(resources.getObjGen()))
                continue;
            auto content = doc.decodeStream(object);
            if (!content)
                continue; // unreadable content: nothing can be said about what it draws
            noteContentFacts(doc, facts, object, *content);
            std::set<std::string> drawn = drawnNames(*content);
            // The copy is shallow: nested values may still be the page's, so the XObject
            // dictionary is built anew, not trimmed in place.
            Object own = resources.shallowCopy();
            Object xobjects = resources.getKey("/XObject");
            if (xobjects.isDictionary()) {
                Object kept = Object::newDictionary();
                // With /Fm0 and /Im1 listed and only "/Im1 Do" in the content, /Fm0 is dropped.
                for (auto const& key : xobjects.getKeys())
                    if (drawn.count(key))
                        kept.replaceKey(key, xobjects.getKey(key));
                own.replaceKey("/XObject", kept);
            }
            dict.replaceKey("/Resources", doc.addObject(own));
            ++unshared;
        }
        return unshared;
    } catch (const std::exception& e) {
        // Forms changed before the exception keep their new resources.
        return fail(e.what());
    }
}

} // namespace nuvra::fixer
