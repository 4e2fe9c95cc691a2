#pragma once
// What the interactive form lends its fields: default resources and default appearance.

#include <string>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::forms {

struct FormContext {
    Object resources = Object::newNull(); // the form's DR (fonts for generated field text)
    std::string defaultAppearance;        // the form's DA
    bool tagged = false;                  // the document has a structure tree
};

// Reads the form of `catalog` (an empty context when it has none).
FormContext readFormContext(Object catalog);

// Readers draw an appearance stream that has no resources of its own with the form's default
// resources; giving it those keeps its text and fonts working once the form is gone.
void lendFormResources(Object appearance, const FormContext& form);

// A field attribute that may be inherited from the parent fields (FT, V, DA, Q, Ff); null when
// neither the widget nor any ancestor holds it.
Object inheritedFieldValue(Object widget, const std::string& key);

} // namespace nuvra::fixer::forms
