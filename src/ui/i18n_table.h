#pragma once
// The translation table: language code -> key -> UTF-8 text.

#include <map>
#include <string>

namespace nuvra::ui {

using TextMap = std::map<std::string, std::string>;
using TranslationTable = std::map<std::string, TextMap>;

// Built on first use (before any window exists) and constant afterwards.
const TranslationTable& translationTable();

// Texts the window shows in Italian whatever the chosen language (confirmations, detail lines of
// a batch, the update notice), kept here beside the translated ones.
const TextMap& fixedTexts();

} // namespace nuvra::ui
