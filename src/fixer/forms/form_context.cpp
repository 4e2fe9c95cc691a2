/*
 * Gathers what the document's /AcroForm offers its fields. readFormContext fills the context from
 * the catalog, and lendFormResources gives its resources to appearances; inheritedFieldValue needs
 * no context and works from the widget upwards.
 */
#include "fixer/forms/form_context.h"

#include <exception>

namespace nuvra::fixer::forms {
namespace {
// Field trees are shallow; the bound only stops a Parent loop.
constexpr int kMaxFieldDepth = 32;

} // namespace

// Fields are filled one by one, so an exception keeps those already read and leaves the others at
// their defaults.
FormContext readFormContext(Object catalog) {
    FormContext form;
    try {
        form.tagged = catalog.hasKey("/StructTreeRoot");
        Object acro = catalog.getKey("/AcroForm");
        if (!acro.isDictionary()) return form;
        form.resources = acro.getKey("/DR");
        Object da = acro.getKey("/DA");
        if (da.isString()) form.defaultAppearance = da.getStringValue();
    } catch (const std::exception&) {
    }
    return form;
}

void lendFormResources(Object appearance, const FormContext& form) {
    try {
        if (!appearance.isStream()) return;
        Object dict = appearance.getDict();
        Object resources = form.resources;
        if (dict.hasKey("/Resources") || !resources.isDictionary()) return;
        // An indirect dictionary is shared by reference; a direct one is copied, so that
        // appearances do not hold the same object.
        dict.replaceKey("/Resources", resources.isIndirect() ? resources : resources.shallowCopy());
    } catch (const std::exception&) {
    }
}

Object inheritedFieldValue(Object widget, const std::string& key) {
    Object node = widget;
    for (int depth = 0; depth < kMaxFieldDepth && node.isDictionary(); ++depth) {
        // The nearest node wins, the widget itself first, and a key found there ends the climb.
        if (node.hasKey(key)) return node.getKey(key);
        node = node.getKey("/Parent");
    }
    return Object::newNull();
}

} // namespace nuvra::fixer::forms
