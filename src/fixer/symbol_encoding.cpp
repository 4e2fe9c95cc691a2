#include "fixer/symbol_encoding.h"

#include <string>

#include "fixer/assets/assets.h"

namespace nuvra::fixer {

const SymbolEncoding& symbolEncoding() {
    static const SymbolEncoding table = {{
    {"space", 0x0020}, // 0x20
    {"exclam", 0x0021}, // 0x21
    {"universal", 0x2200}, // 0x22
    {"numbersign", 0x0023}, // 0x23
    {"existential", 0x2203}, // 0x24
    {"percent", 0x0025}, // 0x25
    {"ampersand", 0x0026}, // 0x26
    {"suchthat", 0x220B}, // 0x27
    {"parenleft", 0x0028}, // 0x28
    {"parenright", 0x0029}, // 0x29
    {"asteriskmath", 0x2217}, // 0x2a
    {"plus", 0x002B}, // 0x2b
    {"comma", 0x002C}, // 0x2c
    {"minus", 0x2212}, // 0x2d
    {"period", 0x002E}, // 0x2e
    {"slash", 0x002F}, // 0x2f
    {"zero", 0x0030}, // 0x30
    {"one", 0x0031}, // 0x31
    {"two", 0x0032}, // 0x32
    {"three", 0x0033}, // 0x33
    {"four", 0x0034}, // 0x34
    {"five", 0x0035}, // 0x35
    {"six", 0x0036}, // 0x36
    {"seven", 0x0037}, // 0x37
    {"eight", 0x0038}, // 0x38
    {"nine", 0x0039}, // 0x39
    {"colon", 0x003A}, // 0x3a
    {"semicolon", 0x003B}, // 0x3b
    {"less", 0x003C}, // 0x3c
    {"equal", 0x003D}, // 0x3d
    {"greater", 0x003E}, // 0x3e
    {"question", 0x003F}, // 0x3f
    {"congruent", 0x2245}, // 0x40
    {"Alpha", 0x0391}, // 0x41
    {"Beta", 0x0392}, // 0x42
    {"Chi", 0x03A7}, // 0x43
    {"Delta", 0x2206}, // 0x44
    {"Epsilon", 0x0395}, // 0x45
    {"Phi", 0x03A6}, // 0x46
    {"Gamma", 0x0393}, // 0x47
    {"Eta", 0x0397}, // 0x48
    {"Iota", 0x0399}, // 0x49
    {"theta1", 0x03D1}, // 0x4a
    {"Kappa", 0x039A}, // 0x4b
    {"Lambda", 0x039B}, // 0x4c
    {"Mu", 0x039C}, // 0x4d
    {"Nu", 0x039D}, // 0x4e
    {"Omicron", 0x039F}, // 0x4f
    {"Pi", 0x03A0}, // 0x50
    {"Theta", 0x0398}, // 0x51
    {"Rho", 0x03A1}, // 0x52
    {"Sigma", 0x03A3}, // 0x53
    {"Tau", 0x03A4}, // 0x54
    {"Upsilon", 0x03A5}, // 0x55
    {"sigma1", 0x03C2}, // 0x56
    {"Omega", 0x2126}, // 0x57
    {"Xi", 0x039E}, // 0x58
    {"Psi", 0x03A8}, // 0x59
    {"Zeta", 0x0396}, // 0x5a
    {"bracketleft", 0x005B}, // 0x5b
    {"therefore", 0x2234}, // 0x5c
    {"bracketright", 0x005D}, // 0x5d
    {"perpendicular", 0x22A5}, // 0x5e
    {"underscore", 0x005F}, // 0x5f
    {"radicalex", 0xF8E5}, // 0x60
    {"alpha", 0x03B1}, // 0x61
    {"beta", 0x03B2}, // 0x62
    {"chi", 0x03C7}, // 0x63
    {"delta", 0x03B4}, // 0x64
    {"epsilon", 0x03B5}, // 0x65
    {"phi", 0x03C6}, // 0x66
    {"gamma", 0x03B3}, // 0x67
    {"eta", 0x03B7}, // 0x68
    {"iota", 0x03B9}, // 0x69
    {"phi1", 0x03D5}, // 0x6a
    {"kappa", 0x03BA}, // 0x6b
    {"lambda", 0x03BB}, // 0x6c
    {"mu", 0x00B5}, // 0x6d
    {"nu", 0x03BD}, // 0x6e
    {"omicron", 0x03BF}, // 0x6f
    {"pi", 0x03C0}, // 0x70
    {"theta", 0x03B8}, // 0x71
    {"rho", 0x03C1}, // 0x72
    {"sigma", 0x03C3}, // 0x73
    {"tau", 0x03C4}, // 0x74
    {"upsilon", 0x03C5}, // 0x75
    {"omega1", 0x03D6}, // 0x76
    {"omega", 0x03C9}, // 0x77
    {"xi", 0x03BE}, // 0x78
    {"psi", 0x03C8}, // 0x79
    {"zeta", 0x03B6}, // 0x7a
    {"braceleft", 0x007B}, // 0x7b
    {"bar", 0x007C}, // 0x7c
    {"braceright", 0x007D}, // 0x7d
    {"similar", 0x223C}, // 0x7e
    {{}, 0},          // 0x7f unassigned
    {{}, 0},          // 0x80 unassigned
    {{}, 0},          // 0x81 unassigned
    {{}, 0},          // 0x82 unassigned
    {{}, 0},          // 0x83 unassigned
    {{}, 0},          // 0x84 unassigned
    {{}, 0},          // 0x85 unassigned
    {{}, 0},          // 0x86 unassigned
    {{}, 0},          // 0x87 unassigned
    {{}, 0},          // 0x88 unassigned
    {{}, 0},          // 0x89 unassigned
    {{}, 0},          // 0x8a unassigned
    {{}, 0},          // 0x8b unassigned
    {{}, 0},          // 0x8c unassigned
    {{}, 0},          // 0x8d unassigned
    {{}, 0},          // 0x8e unassigned
    {{}, 0},          // 0x8f unassigned
    {{}, 0},          // 0x90 unassigned
    {{}, 0},          // 0x91 unassigned
    {{}, 0},          // 0x92 unassigned
    {{}, 0},          // 0x93 unassigned
    {{}, 0},          // 0x94 unassigned
    {{}, 0},          // 0x95 unassigned
    {{}, 0},          // 0x96 unassigned
    {{}, 0},          // 0x97 unassigned
    {{}, 0},          // 0x98 unassigned
    {{}, 0},          // 0x99 unassigned
    {{}, 0},          // 0x9a unassigned
    {{}, 0},          // 0x9b unassigned
    {{}, 0},          // 0x9c unassigned
    {{}, 0},          // 0x9d unassigned
    {{}, 0},          // 0x9e unassigned
    {{}, 0},          // 0x9f unassigned
    {"Euro", 0x20AC}, // 0xa0
    {"Upsilon1", 0x03D2}, // 0xa1
    {"minute", 0x2032}, // 0xa2
    {"lessequal", 0x2264}, // 0xa3
    {"fraction", 0x2044}, // 0xa4
    {"infinity", 0x221E}, // 0xa5
    {"florin", 0x0192}, // 0xa6
    {"club", 0x2663}, // 0xa7
    {"diamond", 0x2666}, // 0xa8
    {"heart", 0x2665}, // 0xa9
    {"spade", 0x2660}, // 0xaa
    {"arrowboth", 0x2194}, // 0xab
    {"arrowleft", 0x2190}, // 0xac
    {"arrowup", 0x2191}, // 0xad
    {"arrowright", 0x2192}, // 0xae
    {"arrowdown", 0x2193}, // 0xaf
    {"degree", 0x00B0}, // 0xb0
    {"plusminus", 0x00B1}, // 0xb1
    {"second", 0x2033}, // 0xb2
    {"greaterequal", 0x2265}, // 0xb3
    {"multiply", 0x00D7}, // 0xb4
    {"proportional", 0x221D}, // 0xb5
    {"partialdiff", 0x2202}, // 0xb6
    {"bullet", 0x2022}, // 0xb7
    {"divide", 0x00F7}, // 0xb8
    {"notequal", 0x2260}, // 0xb9
    {"equivalence", 0x2261}, // 0xba
    {"approxequal", 0x2248}, // 0xbb
    {"ellipsis", 0x2026}, // 0xbc
    {"arrowvertex", 0xF8E6}, // 0xbd
    {"arrowhorizex", 0xF8E7}, // 0xbe
    {"carriagereturn", 0x21B5}, // 0xbf
    {"aleph", 0x2135}, // 0xc0
    {"Ifraktur", 0x2111}, // 0xc1
    {"Rfraktur", 0x211C}, // 0xc2
    {"weierstrass", 0x2118}, // 0xc3
    {"circlemultiply", 0x2297}, // 0xc4
    {"circleplus", 0x2295}, // 0xc5
    {"emptyset", 0x2205}, // 0xc6
    {"intersection", 0x2229}, // 0xc7
    {"union", 0x222A}, // 0xc8
    {"propersuperset", 0x2283}, // 0xc9
    {"reflexsuperset", 0x2287}, // 0xca
    {"notsubset", 0x2284}, // 0xcb
    {"propersubset", 0x2282}, // 0xcc
    {"reflexsubset", 0x2286}, // 0xcd
    {"element", 0x2208}, // 0xce
    {"notelement", 0x2209}, // 0xcf
    {"angle", 0x2220}, // 0xd0
    {"gradient", 0x2207}, // 0xd1
    {"registerserif", 0xF6DA}, // 0xd2
    {"copyrightserif", 0xF6D9}, // 0xd3
    {"trademarkserif", 0xF6DB}, // 0xd4
    {"product", 0x220F}, // 0xd5
    {"radical", 0x221A}, // 0xd6
    {"dotmath", 0x22C5}, // 0xd7
    {"logicalnot", 0x00AC}, // 0xd8
    {"logicaland", 0x2227}, // 0xd9
    {"logicalor", 0x2228}, // 0xda
    {"arrowdblboth", 0x21D4}, // 0xdb
    {"arrowdblleft", 0x21D0}, // 0xdc
    {"arrowdblup", 0x21D1}, // 0xdd
    {"arrowdblright", 0x21D2}, // 0xde
    {"arrowdbldown", 0x21D3}, // 0xdf
    {"lozenge", 0x25CA}, // 0xe0
    {"angleleft", 0x2329}, // 0xe1
    {"registersans", 0xF8E8}, // 0xe2
    {"copyrightsans", 0xF8E9}, // 0xe3
    {"trademarksans", 0xF8EA}, // 0xe4
    {"summation", 0x2211}, // 0xe5
    {"parenlefttp", 0xF8EB}, // 0xe6
    {"parenleftex", 0xF8EC}, // 0xe7
    {"parenleftbt", 0xF8ED}, // 0xe8
    {"bracketlefttp", 0xF8EE}, // 0xe9
    {"bracketleftex", 0xF8EF}, // 0xea
    {"bracketleftbt", 0xF8F0}, // 0xeb
    {"bracelefttp", 0xF8F1}, // 0xec
    {"braceleftmid", 0xF8F2}, // 0xed
    {"braceleftbt", 0xF8F3}, // 0xee
    {"braceex", 0xF8F4}, // 0xef
    {{}, 0},          // 0xf0 unassigned
    {"angleright", 0x232A}, // 0xf1
    {"integral", 0x222B}, // 0xf2
    {"integraltp", 0x2320}, // 0xf3
    {"integralex", 0xF8F5}, // 0xf4
    {"integralbt", 0x2321}, // 0xf5
    {"parenrighttp", 0xF8F6}, // 0xf6
    {"parenrightex", 0xF8F7}, // 0xf7
    {"parenrightbt", 0xF8F8}, // 0xf8
    {"bracketrighttp", 0xF8F9}, // 0xf9
    {"bracketrightex", 0xF8FA}, // 0xfa
    {"bracketrightbt", 0xF8FB}, // 0xfb
    {"bracerighttp", 0xF8FC}, // 0xfc
    {"bracerightmid", 0xF8FD}, // 0xfd
    {"bracerightbt", 0xF8FE}, // 0xfe
    {{}, 0},          // 0xff unassigned
    }};
    return table;
}

const CodeUnicodes& symbolEncodingUnicodes() {
    static const CodeUnicodes unicodes = [] {
        CodeUnicodes result{};
        for (size_t i = 0; i < result.size(); ++i) result[i] = symbolEncoding()[i].unicode;
        return result;
    }();
    return unicodes;
}

bool isSymbolFontName(std::string_view baseFont) {
    const std::string normalized = assets::NormalizeFontName(baseFont);
    return normalized == "symbol" || normalized == "symbolbold" || normalized == "symbolitalic" ||
           normalized == "symbolbolditalic";
}

Object symbolEncodingDictionary() {
    // One run per block of consecutive assigned codes: [32 /space /exclam ... 160 /Euro ...].
    Object differences = Object::newArray();
    bool inRun = false;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        const EncodedGlyph& glyph = symbolEncoding()[static_cast<size_t>(code - kFirstChar)];
        if (glyph.name.empty()) {
            inRun = false;
            continue;
        }
        if (!inRun) differences.appendItem(Object::newInteger(code));
        inRun = true;
        differences.appendItem(Object::newName("/" + std::string(glyph.name)));
    }
    Object encoding = Object::newDictionary();
    encoding.replaceKey("/Type", Object::newName("/Encoding"));
    encoding.replaceKey("/BaseEncoding", Object::newName("/WinAnsiEncoding"));
    encoding.replaceKey("/Differences", differences);
    return encoding;
}

} // namespace nuvra::fixer
