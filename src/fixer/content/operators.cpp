/*
 * Classifies the operators and names of content streams by exact, case-sensitive comparison with
 * fixed lists, keeping no state between calls. Operators are looked up by packed integer code,
 * colour spaces come back as bits that callers can combine, and 0 means no match.
 */
#include "fixer/content/operators.h"

#include <algorithm>
#include <array>

namespace nuvra::fixer {
namespace {

// Every operator of ISO 32000-1 (its operator summary).
constexpr std::array<std::string_view, 73> kOperators = {
    "\"", "'",  "B",  "B*", "BDC", "BI", "BMC", "BT", "BX",  "CS", "DP", "Do", "EI",  "EMC", "ET",
    "EX", "F",  "G",  "ID", "J",   "K",  "M",   "MP", "Q",   "RG", "S",  "SC", "SCN", "T*",  "TD",
    "TJ", "TL", "Tc", "Td", "Tf",  "Tj", "Tm",  "Tr", "Ts",  "Tw", "Tz", "W",  "W*",  "b",   "b*",
    "c",  "cm", "cs", "d",  "d0",  "d1", "f",   "f*", "g",   "gs", "h",  "i",  "j",   "k",   "l",
    "m",  "n",  "q",  "re", "rg",  "ri", "s",   "sc", "scn", "sh", "v",  "w",  "y"};

// Packed and sorted at compile time. The sort is needed because the binary search relies on the
// order of the codes, which need not be that of the texts above; an operator added there needs no
// particular place, but the array size must be adjusted.
constexpr std::array<std::uint32_t, kOperators.size()> kPackedOperators = [] {
    std::array<std::uint32_t, kOperators.size()> codes{};
    for (std::size_t i = 0; i < kOperators.size(); ++i) codes[i] = packOperator(kOperators[i]);
    std::sort(codes.begin(), codes.end());
    return codes;
}();

} // namespace

bool isDefinedOperatorCode(std::uint32_t code) {
    return std::binary_search(kPackedOperators.begin(), kPackedOperators.end(), code);
}

// LZW is absent in both its forms, since PDF/A does not allow it.
bool isAllowedInlineImageFilter(std::string_view name) {
    for (std::string_view allowed :
         {"/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85", "/FlateDecode", "/Fl",
          "/RunLengthDecode", "/RL", "/CCITTFaxDecode", "/CCF", "/DCTDecode", "/DCT"})
        if (name == allowed) return true;
    return false;
}

// The operators cs and CS give 0 because they take the colour space from a name operand, which
// deviceColourOfName judges.
unsigned deviceColourOfOperator(std::string_view op) {
    if (op == "g" || op == "G") return kDeviceGray;
    if (op == "rg" || op == "RG") return kDeviceRgb;
    if (op == "k" || op == "K") return kDeviceCmyk;
    return 0;
}

bool isStandardIntent(std::string_view name) {
    return name == "/Perceptual" || name == "/RelativeColorimetric" ||
           name == "/AbsoluteColorimetric" || name == "/Saturation";
}

// "/G" gives kDeviceGray with abbreviations and 0 without, since outside inline images it may be
// just a resource name.
unsigned deviceColourOfName(std::string_view name, bool abbreviations) {
    if (name == "/DeviceGray" || (abbreviations && name == "/G")) return kDeviceGray;
    if (name == "/DeviceRGB" || (abbreviations && name == "/RGB")) return kDeviceRgb;
    if (name == "/DeviceCMYK" || (abbreviations && name == "/CMYK")) return kDeviceCmyk;
    return 0;
}

} // namespace nuvra::fixer
