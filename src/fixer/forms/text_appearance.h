#pragma once
// Appearance streams for text fields (and combo boxes) that hold a value but no appearance, made
// from the value and the field's default appearance the way a reader would show them.

#include <functional>
#include <string>
#include <vector>

#include "fixer/forms/form_context.h"

namespace nuvra::fixer::forms {

// The parts of a default appearance string ("/Helv 12 Tf 0 g") that matter for drawing.
struct DefaultAppearance {
    std::string font;        // resource name without the slash; "" when DA names none
    double size = 0;         // 0: choose a size that fits the field
    std::string colour = "0 g"; // fill colour operator, device CMYK given as RGB
};
DefaultAppearance parseDefaultAppearance(const std::string& da);

// Breaks `text` into lines no wider than `maxWidth` (measured by `width`), at spaces where it
// can and inside a word only when the word alone is too wide; line ends in the text are kept.
std::vector<std::string> wrapText(const std::string& text, double maxWidth,
                                  const std::function<double(const std::string&)>& width);

// The appearance stream for `widget`, or an error saying why none can be made (no value, not a
// text field, a font that is missing or not embedded, ...). The font is the one the default
// appearance names in the form's resources: the font stage has embedded it already.
Result<Object> makeTextFieldAppearance(PdfDocument& doc, Object widget, const FormContext& form);

} // namespace nuvra::fixer::forms
