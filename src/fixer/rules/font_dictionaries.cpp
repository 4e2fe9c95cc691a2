#include "fixer/rules/font_dictionaries.h"

#include <exception>
#include <set>

namespace nuvra::fixer::rules {
namespace {

bool typedFont(Object dict) {
    Object type = dict.getKey("/Type");
    return type.isName() && type.getName() == "/Font";
}

} // namespace

std::vector<FontEntry> fontDictionaries(CheckContext& context) {
    std::vector<FontEntry> fonts;
    std::set<QPDFObjGen> seen;
    auto add = [&](Object font, int holder) {
        if (!font.isDictionary()) return;
        if (font.isIndirect()) {
            if (!seen.insert(font.getObjGen()).second) return;
            holder = font.getObjectID();
        }
        fonts.push_back({font, holder});
    };
    // Fonts named by a resource dictionary: `resources` itself or its direct /Resources entry.
    auto addResources = [&](Object resources, int holder) {
        if (!resources.isDictionary()) return;
        Object named = resources.getKey("/Font");
        if (!named.isDictionary()) return;
        for (auto& [name, font] : named.ditems()) add(font, holder);
    };
    for (Object object : context.objects()) {
        try {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary()) continue;
            const int number = objectNumber(object);
            if (!object.isStream() && typedFont(dict)) {
                Object subtype = dict.getKey("/Subtype");
                // CIDFonts are checked through the Type 0 font that uses them.
                if (!(subtype.isName() && subtype.getName().starts_with("/CIDFontType")))
                    add(object, number);
            }
            if (dict.hasKey("/Font")) addResources(dict, number);
            Object resources = dict.getKey("/Resources");
            if (!resources.isIndirect()) addResources(resources, number);
        } catch (const std::exception&) {
            // A damaged object names no font that can be checked.
        }
    }
    return fonts;
}

} // namespace nuvra::fixer::rules
