#pragma once
// The translation table: language code -> key -> UTF-8 text.

#include <map>
#include <string>

namespace nuvra::ui {

using TextMap = std::map<std::string, std::string>;
using TranslationTable = std::map<std::string, TextMap>;

// Built on first use (before any window exists) and constant afterwards.
const TranslationTable& translationTable();

} // namespace nuvra::ui
