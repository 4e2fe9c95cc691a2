#pragma once
// Choice of a catalogue font by class for a font name the substitution table does not know:
// serif, sans-serif or monospaced, regular or bold, upright or italic.

#include <string>
#include <string_view>

#include "fixer/pdf/document.h"

namespace nuvra::fixer::fonts {

struct FontClass {
    bool serif = false;
    bool monospace = false;
    bool bold = false;
    bool italic = false;
};

// The class of a font from words of its name (Times, Courier, Mono, Bold, BoldMT, Semibold,
// Black, Italic, Oblique...) and, where given, its descriptor's /Flags, /FontWeight and
// /ItalicAngle (`descriptor` may be null).
FontClass classifyFont(std::string_view name, Object descriptor);

// The catalogue file of a class: Tinos, Arimo or Cousine in the matching style ("arimobi.ttf").
std::string classFallbackFile(const FontClass& fontClass);

} // namespace nuvra::fixer::fonts
