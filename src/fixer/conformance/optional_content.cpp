/*
 * Gives each optional content configuration a distinct name, drops its /AS and completes its
 * /Order. Configurations are handled in list order against one set of used names, so an earlier
 * one keeps its name and a later duplicate is renamed.
 */
#include "fixer/conformance/optional_content.h"

#include <set>
#include <string>

#include "fixer/rules/document_rules.h"

namespace nuvra::fixer::conformance {

void fixOptionalContent(Object catalog, Repairs& repairs) {
    Object properties = catalog.getKey("/OCProperties");
    if (!properties.isDictionary()) return;
    const std::vector<Object> groups = rules::optionalContentGroups(properties);
    std::set<std::string> used;
    bool first = true;
    for (Object& config : rules::optionalContentConfigs(properties)) {
        bool changed = false;
        Object name = config.getKey("/Name");
        std::string text = name.isString() ? name.getStringValue() : std::string();
        if (text.empty() || used.contains(text)) {
            // The default configuration is the one viewers show by name least; "Default" fits it.
            std::string base = !text.empty() ? name.getUTF8Value() : first ? "Default" : "Configuration";
            std::string candidate = base;
            // The set holds strings as stored in the file, so the candidate is encoded before the
            // lookup. With "Print", "Print" and "Print 2", the second becomes "Print 2" and the
            // third then becomes "Print 2 2".
            for (int n = 2; used.contains(Object::newUnicodeString(candidate).getStringValue()); ++n)
                candidate = base + " " + std::to_string(n);
            config.replaceKey("/Name", Object::newUnicodeString(candidate));
            changed = true;
        }
        used.insert(config.getKey("/Name").getStringValue());
        first = false;
        if (config.hasKey("/AS")) {
            config.removeKey("/AS");
            changed = true;
        }
        Object order = config.getKey("/Order");
        if (order.isArray()) {
            // Groups are matched by object number, and missing ones go at the top level of the
            // array. A configuration without an /Order is not given one.
            const std::set<QPDFObjGen> ordered = rules::orderedGroups(order);
            for (const Object& group : groups)
                if (!ordered.contains(Object(group).getObjGen())) {
                    order.appendItem(group);
                    changed = true;
                }
        }
        if (changed) ++repairs.optionalContentConfigs;
    }
}

} // namespace nuvra::fixer::conformance
