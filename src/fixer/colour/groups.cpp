/*
 * Scans all document objects in one pass and edits the group dictionaries of pages and form
 * XObjects in place, counting the changes.
 */
#include "fixer/colour/groups.h"
#include "fixer/pdf/objects.h"

#include <exception>

namespace nuvra::fixer::colour {

Result<int> nameGroupTypes(PdfDocument& doc) {
    try {
        int named = 0;
        for (Object& object : doc.allObjects()) {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary())
                continue;
            bool owner = object.isStream() ? isFormXObject(object)
                                           : dict.getKey("/Type").isNameAndEquals("/Page");
            Object group = dict.getKey("/Group");
            // A group shared by two owners counts once, because the second finds the Type already
            // set.
            if (!owner || !group.isDictionary() || group.hasKey("/Type"))
                continue;
            group.replaceKey("/Type", Object::newName("/Group"));
            ++named;
        }
        return named;
    } catch (const std::exception& e) {
        // Groups named before the exception keep their new Type, though the count is lost.
        return fail(e.what());
    }
}

} // namespace nuvra::fixer::colour
