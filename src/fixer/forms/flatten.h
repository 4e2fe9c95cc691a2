#pragma once
// Drawing form fields into their pages, so that what a field shows stays once the form is gone.

#include <array>
#include <optional>

#include "fixer/forms/form_context.h"

namespace nuvra::fixer::forms {

using Matrix = std::array<double, 6>;

// The matrix that maps an appearance's bounding box, transformed by the appearance's own matrix,
// onto the annotation's rectangle (the reader's rule for placing appearances). Nothing when the
// transformed box has no area.
std::optional<Matrix> appearancePlacement(const std::array<double, 4>& bbox, const Matrix& formMatrix,
                                          const std::array<double, 4>& rect);

// Draws the normal appearance of every visible, printable widget of `page` (the appearance of
// the current state for check boxes and radio buttons; for a text field with a value and no
// appearance one made from its value) at the end of the page's content, as form XObjects named
// FxN in the page's resources. The earlier content is enclosed in q/Q so that it cannot change
// the placement. Hidden (Hidden or NoView) and non-printing widgets are not drawn.
// Returns how many widgets were drawn.
Result<int> flattenWidgets(PdfDocument& doc, Object page, const FormContext& form);

} // namespace nuvra::fixer::forms
