/*
 * Sorts a font into a style class from words in its name, lets the descriptor add to that class,
 * and turns the class into a catalogue file name. The descriptor can switch a trait on but never
 * off, so a name that says bold stays bold whatever the weight entry states.
 */
#include "fixer/fonts/class_fallback.h"

#include <array>
#include <cmath>

namespace nuvra::fixer::fonts {
namespace {

// Only ASCII letters are changed, so the result does not depend on the locale.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// A number entry of the descriptor; nullopt-like `fallback` when absent or not a number.
double numberAt(Object descriptor, const char* key, double fallback) {
    if (!descriptor.isDictionary() || !descriptor.hasKey(key)) return fallback;
    Object value = descriptor.getKey(key);
    return value.isNumber() ? value.getNumericValue() : fallback;
}

// Descriptor flag bits (PDF 32000-1, 9.8.2): FixedPitch 1, Serif 2, Italic 7, ForceBold 19.
constexpr long long kFixedPitch = 1 << 0;
constexpr long long kSerif = 1 << 1;
constexpr long long kItalic = 1 << 6;
constexpr long long kForceBold = 1 << 18;

} // namespace

FontClass classifyFont(std::string_view name, Object descriptor) {
    const std::string lower = lowerCase(name);
    FontClass result;
    result.monospace = containsAny(lower, {"courier", "mono", "consol", "typewriter", "code",
                                           "fixed", "lucidaconsole", "andale"});
    // The test for "sans" is needed because a name such as "MS Sans Serif" also contains "serif".
    result.serif = !result.monospace &&
                   containsAny(lower, {"times", "roman", "serif", "garamond", "georgia", "cambria",
                                       "palatino", "bookman", "book", "minion", "caslon",
                                       "baskerville", "bodoni", "century", "schoolbook", "didot",
                                       "charter", "tinos", "caladea", "constantia", "goudy"}) &&
                   lower.find("sans") == std::string::npos;
    result.bold = containsAny(lower, {"bold", "black", "heavy", "semibold", "demi", "ultra",
                                      "extrabold", "fat"});
    result.italic = containsAny(lower, {"italic", "oblique", "slanted", "inclined", "kursiv"});

    // With defaults of 0 for the flags, 400 for the weight and 0 for the angle, a missing entry
    // changes nothing. Flags of 98 (64 + 32 + 2) set italic and serif.
    const double flagsValue = numberAt(descriptor, "/Flags", 0);
    const long long flags = static_cast<long long>(flagsValue);
    if (flags & kFixedPitch) result.monospace = true;
    // Fixed pitch is settled first, so that a monospaced font with serifs is not made serif by its
    // flag.
    if ((flags & kSerif) && !result.monospace) result.serif = true;
    if (flags & kItalic) result.italic = true;
    if (flags & kForceBold) result.bold = true;
    if (numberAt(descriptor, "/FontWeight", 400) >= 600) result.bold = true;
    // Slanted fonts usually state a negative angle, such as -12, hence the absolute value.
    if (std::fabs(numberAt(descriptor, "/ItalicAngle", 0)) >= 1) result.italic = true;
    return result;
}

std::string classFallbackFile(const FontClass& fontClass) {
    // Monospace is tested before serif because both can be set, when the name suggests serif and
    // the flags say fixed pitch. A bold italic serif font gives "tinosbi.ttf"; the b must come
    // before the i.
    std::string file = fontClass.monospace ? "cousine" : fontClass.serif ? "tinos" : "arimo";
    if (fontClass.bold) file += 'b';
    if (fontClass.italic) file += 'i';
    return file + ".ttf";
}

} // namespace nuvra::fixer::fonts
