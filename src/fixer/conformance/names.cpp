/*
 * Checks name bytes for valid UTF-8 and builds a replacement where they are invalid or too long.
 * isValidUtf8 and conformingName both advance through validSequenceLength, so they agree on what a
 * valid character is. Invalid bytes are re-encoded before the length is tested, because that step
 * can make the name longer.
 */
#include "fixer/conformance/names.h"

#include <cstdint>
#include <cstdio>

#include "fixer/content/operators.h"

namespace nuvra::fixer::conformance {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
size_t validSequenceLength(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t len;
    uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only code
    // points past U+10FFFF, so they fall to the last branch.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

uint32_t fnv1a(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = validSequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::optional<std::string> conformingName(std::string_view name) {
    if (name.size() <= kMaxNameBytes && isValidUtf8(name)) return std::nullopt;
    std::string out;
    out.reserve(name.size() + 8);
    for (size_t i = 0; i < name.size();) {
        size_t n = validSequenceLength(name, i);
        if (n > 0) {
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        // Only bytes of 0x80 or more get here, so two bytes are always enough: 0xE9 becomes 0xC3
        // 0xA9. Valid sequences around it are copied unchanged.
        unsigned char b = static_cast<unsigned char>(name[i++]);
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
    }
    if (out.size() > kMaxNameBytes) {
        // Keep whole characters only: step back over continuation bytes.
        size_t keep = kMaxNameBytes - 9;
        // out[keep] is the first byte to be dropped; if it is a continuation byte, the cut would
        // split a character. The nine bytes held back are for the underscore and eight hex digits.
        while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80)
            --keep;
        char suffix[10];
        std::snprintf(suffix, sizeof suffix, "_%08x", fnv1a(name));
        out = out.substr(0, keep) + suffix;
    }
    return out;
}

} // namespace nuvra::fixer::conformance
