#pragma once
#include <QString>

namespace nuvra::ui {
// The terms of use as Markdown, exactly as shipped.
QString termsOfUse();
} // namespace nuvra::ui
