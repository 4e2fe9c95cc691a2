#include "fixer/fonts/programs/program_widths.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "fixer/fonts/encodings/encodings.h"
#include "fixer/fonts/encodings/glyph_tables.h"

namespace nuvra::fixer::fonts {

// The fixed tables of the CFF format, generated at build time (tools/gen_cff_tables.py).
namespace data {
extern const char kCffStrings[];
extern const NameRef kCffStandardStrings[391];     // string IDs 0..390
extern const std::uint16_t kCffExpertCharset[166]; // glyph -> string ID
extern const std::uint16_t kCffExpertSubsetCharset[87];
extern const std::uint16_t kCffStandardEncoding[256]; // code -> string ID, 0 for none
extern const std::uint16_t kCffExpertEncoding[256];
} // namespace data

namespace {

using Matrix = std::array<double, 6>;
constexpr Matrix kDefaultFontMatrix = {0.001, 0, 0, 0.001, 0, 0};

constexpr int kMaxOperands = 48;  // the argument stack of Type 2 charstrings and of DICTs
constexpr int kMaxCallDepth = 10; // subroutine nesting of Type 2 charstrings
// Numbers and operators read from one charstring (its subroutines included) before its width is
// known. A real charstring gives its width within a few dozen; the limit stops subroutines that
// call one another many times over.
constexpr int kMaxCharstringSteps = 2048;
constexpr std::size_t kMaxFontDicts = 256; // an FDSelect entry is one byte
constexpr std::uint32_t kStandardStringCount = 391;

std::uint32_t byteAt(std::string_view data, std::size_t at) {
    return static_cast<unsigned char>(data[at]);
}

std::uint32_t u16At(std::string_view data, std::size_t at) {
    return byteAt(data, at) << 8 | byteAt(data, at + 1);
}

std::uint32_t u32At(std::string_view data, std::size_t at) {
    return u16At(data, at) << 16 | u16At(data, at + 2);
}

// `value`, a count or an offset read from a DICT, as a position in a program of `size` bytes;
// null when it is negative, past the end or not a number.
std::optional<std::size_t> positionFrom(double value, std::size_t size) {
    if (!(value >= 0 && value <= static_cast<double>(size))) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// ---------------------------------------------------------------------------------------------
// Charstrings: only their beginning is read, up to the operator that gives the width.

// The width a Type 1 charstring gives with hsbw or sbw, which begin it; `lenIV` leading bytes
// are dropped after decryption (a negative lenIV: the charstring is not encrypted). Null when the
// charstring does not begin so. Each step reads at least one byte, so the loop ends.
std::optional<double> type1CharstringWidth(std::string_view charstring, int lenIV) {
    const bool encrypted = lenIV >= 0;
    std::uint32_t key = 4330;
    std::size_t pos = 0;
    auto next = [&](std::uint32_t& out) {
        if (pos >= charstring.size()) return false;
        const std::uint32_t cipher = byteAt(charstring, pos++);
        if (!encrypted) {
            out = cipher;
            return true;
        }
        out = cipher ^ (key >> 8);
        key = ((cipher + key) * 52845u + 22719u) & 0xFFFFu;
        return true;
    };
    std::uint32_t ignored = 0;
    for (int i = 0; encrypted && i < lenIV; ++i)
        if (!next(ignored)) return std::nullopt;
    std::array<double, 24> stack{}; // the argument stack of Type 1 charstrings
    std::size_t count = 0;
    for (;;) {
        std::uint32_t v = 0;
        if (!next(v)) return std::nullopt;
        if (v >= 32) {
            double number = 0;
            std::uint32_t w = 0;
            if (v <= 246) {
                number = static_cast<double>(v) - 139;
            } else if (v <= 250) {
                if (!next(w)) return std::nullopt;
                number = (static_cast<double>(v) - 247) * 256 + w + 108;
            } else if (v <= 254) {
                if (!next(w)) return std::nullopt;
                number = -(static_cast<double>(v) - 251) * 256 - w - 108;
            } else {
                std::uint32_t bits = 0;
                for (int i = 0; i < 4; ++i) {
                    if (!next(w)) return std::nullopt;
                    bits = bits << 8 | w;
                }
                number = static_cast<std::int32_t>(bits);
            }
            if (count == stack.size()) return std::nullopt;
            stack[count++] = number;
            continue;
        }
        if (v == 13) { // sbx wx hsbw
            if (count < 2) return std::nullopt;
            return stack[count - 1];
        }
        if (v != 12) return std::nullopt;
        std::uint32_t escaped = 0;
        if (!next(escaped)) return std::nullopt;
        if (escaped == 7) { // sbx sby wx wy sbw
            if (count < 4) return std::nullopt;
            return stack[count - 2];
        }
        if (escaped != 12 || count < 2 || stack[count - 1] == 0) return std::nullopt;
        stack[count - 2] /= stack[count - 1]; // div: fractional widths are written as a quotient
        --count;
    }
}

// A CFF INDEX: `count` objects whose offsets follow the header; all are checked to lie in the
// program before the INDEX is used, the offsets of each object when it is read.
struct CffIndex {
    std::string_view data;       // the whole program
    std::size_t offsetArray = 0; // where the offsets begin
    std::size_t base = 0;        // offsets count from here (the byte before the object data)
    std::size_t dataSize = 0;    // bytes of object data (the last offset - 1)
    std::uint32_t count = 0;
    std::uint32_t offSize = 0;
    std::size_t end = 0; // the first byte after the INDEX

    std::uint32_t offsetAt(std::uint32_t i) const {
        std::uint32_t value = 0;
        const std::size_t at = offsetArray + static_cast<std::size_t>(i) * offSize;
        for (std::uint32_t k = 0; k < offSize; ++k)
            value = value << 8 | byteAt(data, at + k);
        return value;
    }

    std::optional<std::string_view> item(std::uint32_t i) const {
        if (i >= count) return std::nullopt;
        const std::uint32_t first = offsetAt(i), last = offsetAt(i + 1);
        if (first < 1 || last < first || last - 1 > dataSize) return std::nullopt;
        return data.substr(base + first, last - first);
    }
};

std::optional<CffIndex> readIndex(std::string_view data, std::size_t at) {
    if (at > data.size() || data.size() - at < 2) return std::nullopt;
    CffIndex index;
    index.data = data;
    index.count = u16At(data, at);
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    if (data.size() - at < 3) return std::nullopt;
    index.offSize = byteAt(data, at + 2);
    if (index.offSize < 1 || index.offSize > 4) return std::nullopt;
    index.offsetArray = at + 3;
    const std::size_t arrayBytes = (static_cast<std::size_t>(index.count) + 1) * index.offSize;
    if (data.size() - index.offsetArray < arrayBytes) return std::nullopt;
    index.base = index.offsetArray + arrayBytes - 1;
    const std::uint32_t last = index.offsetAt(index.count);
    if (last < 1 || last - 1 > data.size() - (index.base + 1)) return std::nullopt;
    index.dataSize = last - 1;
    index.end = index.base + last;
    return index;
}

// The subroutine that `operand` calls in `subrs`, with the bias of Type 2 charstrings.
std::optional<std::string_view> subroutine(const CffIndex& subrs, double operand) {
    if (subrs.count == 0 || !(operand > -65536 && operand < 65536)) return std::nullopt;
    const std::int64_t bias = subrs.count < 1240 ? 107 : subrs.count < 33900 ? 1131 : 32768;
    const std::int64_t index = static_cast<std::int64_t>(operand) + bias;
    if (index < 0 || index >= subrs.count) return std::nullopt;
    return subrs.item(static_cast<std::uint32_t>(index));
}

// Reads the Type 2 number that begins at `pos` (its first byte is 28 or 32..255).
bool readType2Number(std::string_view code, std::size_t& pos, double& value) {
    const std::uint32_t b0 = byteAt(code, pos);
    const std::size_t left = code.size() - pos;
    if (b0 == 28) {
        if (left < 3) return false;
        value = static_cast<std::int16_t>(u16At(code, pos + 1));
        pos += 3;
    } else if (b0 <= 246) {
        value = static_cast<double>(b0) - 139;
        pos += 1;
    } else if (b0 <= 254) {
        if (left < 2) return false;
        const double magnitude =
            (b0 <= 250 ? b0 - 247.0 : b0 - 251.0) * 256 + byteAt(code, pos + 1) + 108;
        value = b0 <= 250 ? magnitude : -magnitude;
        pos += 2;
    } else {
        if (left < 5) return false;
        value = static_cast<std::int32_t>(u32At(code, pos + 1)) / 65536.0; // 16.16 fixed point
        pos += 5;
    }
    return true;
}

struct PrivateValues {
    double defaultWidth = 0;
    double nominalWidth = 0;
    CffIndex subrs; // empty when the Private DICT has none
};

// The width of a Type 2 charstring: an operand before the first stack-clearing operator beyond
// the ones that operator takes, plus nominalWidthX; defaultWidthX when there is none. Subroutine
// calls are followed up to that operator, nested at most kMaxCallDepth deep.
std::optional<double> type2CharstringWidth(std::string_view charstring, const CffIndex& globalSubrs,
                                           const PrivateValues& values) {
    struct Frame {
        std::string_view code;
        std::size_t pos = 0;
    };
    std::array<Frame, kMaxCallDepth + 1> frames;
    std::size_t depth = 0;
    frames[0].code = charstring;
    std::array<double, kMaxOperands> stack{};
    std::size_t count = 0;
    for (int step = 0; step < kMaxCharstringSteps; ++step) {
        Frame& frame = frames[depth];
        if (frame.pos >= frame.code.size()) {
            if (depth == 0) return std::nullopt;
            --depth; // a subroutine that ends without return returns
            continue;
        }
        const std::uint32_t op = byteAt(frame.code, frame.pos);
        if (op == 28 || op >= 32) {
            if (count == stack.size()) return std::nullopt;
            if (!readType2Number(frame.code, frame.pos, stack[count])) return std::nullopt;
            ++count;
            continue;
        }
        ++frame.pos;
        switch (op) {
        case 10: // callsubr
        case 29: // callgsubr
        {
            if (count == 0 || depth == kMaxCallDepth) return std::nullopt;
            const auto code = subroutine(op == 10 ? values.subrs : globalSubrs, stack[--count]);
            if (!code) return std::nullopt;
            frames[++depth] = Frame{*code, 0};
            break;
        }
        case 11: // return
            if (depth == 0) return std::nullopt;
            --depth;
            break;
        case 12: // only dotsection (12 0), an old no-op, may come before the width
            if (frame.pos >= frame.code.size() || byteAt(frame.code, frame.pos) != 0)
                return std::nullopt;
            ++frame.pos;
            break;
        case 1:  // hstem
        case 3:  // vstem
        case 18: // hstemhm
        case 23: // vstemhm
        case 19: // hintmask
        case 20: // cntrmask
        case 21: // rmoveto
        case 14: // endchar
            return count % 2 == 1 ? values.nominalWidth + stack[0] : values.defaultWidth;
        case 22: // hmoveto
        case 4:  // vmoveto
            return count >= 2 && count % 2 == 0 ? values.nominalWidth + stack[0]
                                                : values.defaultWidth;
        default: // drawing before a move, or an operator no charstring begins with
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// CFF DICTs.

// A real number operand (nibbles after byte 30) at `pos`; moves `pos` past it. 0 when its digits
// do not make a number. False when the DICT ends inside it.
bool readReal(std::string_view dict, std::size_t& pos, double& value) {
    std::array<char, 64> text{};
    std::size_t length = 0;
    bool overlong = false;
    auto put = [&](std::string_view s) {
        for (char c : s) {
            if (length == text.size())
                overlong = true;
            else
                text[length++] = c;
        }
    };
    for (;;) {
        if (pos >= dict.size()) return false;
        const std::uint32_t b = byteAt(dict, pos++);
        for (std::uint32_t nibble : {b >> 4, b & 0xFu}) {
            if (nibble == 0xF) {
                value = 0;
                if (!overlong) std::from_chars(text.data(), text.data() + length, value);
                if (!std::isfinite(value)) value = 0;
                return true;
            }
            static constexpr std::string_view kNibbles[] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                                            "8", "9", ".", "E", "E-", "",  "-"};
            put(kNibbles[nibble]);
        }
    }
}

// Calls `onOperator(op, operands)` for each operator of `dict`, two-byte operators as 1200 + the
// second byte. False when the DICT is malformed (the operators before the fault were given).
template <typename OnOperator> bool parseDict(std::string_view dict, OnOperator&& onOperator) {
    std::array<double, kMaxOperands> operands{};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < dict.size()) {
        const std::uint32_t b0 = byteAt(dict, pos);
        if (b0 <= 21) {
            std::uint32_t op = b0;
            ++pos;
            if (b0 == 12) {
                if (pos >= dict.size()) return false;
                op = 1200 + byteAt(dict, pos++);
            }
            onOperator(op, std::span<const double>(operands.data(), count));
            count = 0;
            continue;
        }
        double value = 0;
        const std::size_t left = dict.size() - pos;
        if (b0 == 28) {
            if (left < 3) return false;
            value = static_cast<std::int16_t>(u16At(dict, pos + 1));
            pos += 3;
        } else if (b0 == 29) {
            if (left < 5) return false;
            value = static_cast<std::int32_t>(u32At(dict, pos + 1));
            pos += 5;
        } else if (b0 == 30) {
            ++pos;
            if (!readReal(dict, pos, value)) return false;
        } else if (b0 >= 32 && b0 <= 246) {
            value = static_cast<double>(b0) - 139;
            pos += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (left < 2) return false;
            const double magnitude =
                (b0 <= 250 ? b0 - 247.0 : b0 - 251.0) * 256 + byteAt(dict, pos + 1) + 108;
            value = b0 <= 250 ? magnitude : -magnitude;
            pos += 2;
        } else {
            return false; // a reserved byte
        }
        if (count == operands.size()) return false;
        operands[count++] = value;
    }
    return true;
}

// The entries of a Top DICT, or of a font dictionary of a CID-keyed program's FDArray.
struct FontDict {
    std::optional<double> charStrings, charset, encoding, fdArray, fdSelect;
    std::optional<std::pair<double, double>> privateDict; // size, offset
    std::optional<Matrix> fontMatrix;
    bool cidKeyed = false;
    double charstringType = 2;
};

bool readFontDict(std::string_view dict, FontDict& font) {
    return parseDict(dict, [&](std::uint32_t op, std::span<const double> operands) {
        if (operands.empty()) return;
        const double last = operands.back();
        switch (op) {
        case 15:
            font.charset = last;
            break;
        case 16:
            font.encoding = last;
            break;
        case 17:
            font.charStrings = last;
            break;
        case 18:
            if (operands.size() >= 2) font.privateDict = {operands[operands.size() - 2], last};
            break;
        case 1206:
            font.charstringType = last;
            break;
        case 1207:
            if (operands.size() == 6) {
                Matrix m;
                std::copy(operands.begin(), operands.end(), m.begin());
                font.fontMatrix = m;
            }
            break;
        case 1230:
            font.cidKeyed = true;
            break;
        case 1236:
            font.fdArray = last;
            break;
        case 1237:
            font.fdSelect = last;
            break;
        default:
            break;
        }
    });
}

// The Private DICT `size` bytes long at `offset`, with its local subroutines; null when it lies
// outside the program or cannot be parsed.
std::optional<PrivateValues> readPrivateDict(std::string_view cff,
                                             std::pair<double, double> sizeOffset) {
    const auto offset = positionFrom(sizeOffset.second, cff.size());
    if (!offset) return std::nullopt;
    const auto size = positionFrom(sizeOffset.first, cff.size() - *offset);
    if (!size) return std::nullopt;
    PrivateValues values;
    std::optional<double> subrsOffset;
    const bool parsed = parseDict(cff.substr(*offset, *size),
                                  [&](std::uint32_t op, std::span<const double> operands) {
                                      if (operands.empty()) return;
                                      if (op == 20)
                                          values.defaultWidth = operands.back();
                                      else if (op == 21)
                                          values.nominalWidth = operands.back();
                                      else if (op == 19)
                                          subrsOffset = operands.back();
                                  });
    if (!parsed) return std::nullopt;
    if (subrsOffset) {
        // Local subroutines that cannot be read leave the charstrings that call them unread.
        if (const auto at = positionFrom(*subrsOffset, cff.size() - *offset))
            if (auto subrs = readIndex(cff, *offset + *at)) values.subrs = *subrs;
    }
    return values;
}

// The string ID (name-keyed) or CID (CID-keyed) of each glyph, from glyph 0 on; shorter than
// `glyphCount` when the charset covers fewer glyphs (those past it are unnamed).
std::vector<std::uint32_t> readCharset(std::string_view cff, double offsetValue,
                                       std::uint32_t glyphCount) {
    std::vector<std::uint32_t> keys;
    const auto offset = positionFrom(offsetValue, cff.size());
    if (!offset) return keys;
    if (*offset <= 2) { // the predefined charsets ISOAdobe, Expert and ExpertSubset
        const std::uint32_t sizes[] = {229, 166, 87};
        const std::uint32_t count = std::min(glyphCount, sizes[*offset]);
        keys.reserve(count);
        for (std::uint32_t gid = 0; gid < count; ++gid) {
            keys.push_back(*offset == 0   ? gid
                           : *offset == 1 ? data::kCffExpertCharset[gid]
                                          : data::kCffExpertSubsetCharset[gid]);
        }
        return keys;
    }
    if (*offset >= cff.size()) return keys;
    keys.reserve(glyphCount);
    keys.push_back(0); // glyph 0 is .notdef (CID 0) and is not listed
    const std::uint32_t format = byteAt(cff, *offset);
    std::size_t pos = *offset + 1;
    if (format == 0) {
        while (keys.size() < glyphCount && cff.size() - pos >= 2) {
            keys.push_back(u16At(cff, pos));
            pos += 2;
        }
    } else if (format == 1 || format == 2) {
        const std::size_t rangeSize = format == 1 ? 3 : 4;
        while (keys.size() < glyphCount && cff.size() - pos >= rangeSize) {
            const std::uint32_t first = u16At(cff, pos);
            const std::uint32_t left = format == 1 ? byteAt(cff, pos + 2) : u16At(cff, pos + 2);
            pos += rangeSize;
            for (std::uint32_t k = 0; k <= left && keys.size() < glyphCount; ++k)
                keys.push_back(first + k);
        }
    }
    return keys;
}

// The font dictionary index of each glyph of a CID-keyed program (formats 0 and 3); 0xFFFF for
// a glyph that no valid entry covers.
std::vector<std::uint16_t> readFdSelect(std::string_view cff, std::optional<double> offsetValue,
                                        std::uint32_t glyphCount) {
    constexpr std::uint16_t kNone = 0xFFFF;
    if (!offsetValue)
        return std::vector<std::uint16_t>(glyphCount, 0); // one font dictionary for all
    std::vector<std::uint16_t> fds(glyphCount, kNone);
    const auto offset = positionFrom(*offsetValue, cff.size());
    if (!offset || *offset >= cff.size()) return fds;
    const std::uint32_t format = byteAt(cff, *offset);
    const std::size_t pos = *offset + 1;
    if (format == 0) {
        if (cff.size() - pos < glyphCount) return fds;
        for (std::uint32_t gid = 0; gid < glyphCount; ++gid)
            fds[gid] = static_cast<std::uint16_t>(byteAt(cff, pos + gid));
    } else if (format == 3) {
        if (cff.size() - pos < 2) return fds;
        const std::size_t ranges = u16At(cff, pos);
        // The ranges, 3 bytes each, then the sentinel (the end of the last range).
        if (cff.size() - pos - 2 < ranges * 3 + 2) return fds;
        for (std::size_t r = 0; r < ranges; ++r) {
            const std::size_t at = pos + 2 + r * 3;
            const std::uint32_t first = u16At(cff, at);
            const std::uint32_t next = u16At(cff, at + 3);
            if (next < first) break; // ranges must ascend
            const auto fd = static_cast<std::uint16_t>(byteAt(cff, at + 2));
            for (std::uint32_t gid = first; gid < next && gid < glyphCount; ++gid)
                fds[gid] = fd;
        }
    }
    return fds;
}

// How a glyph-space width becomes thousandths of text space: the horizontal part of the FontMatrix
// applied to (width, 0), times 1000.
double widthScale(const Matrix& m) {
    return m[0] * 1000;
}

struct Measured {
    std::optional<PrivateValues> privateValues;
    double scale = 1;
};

std::string_view cffString(std::uint32_t sid, const CffIndex& strings) {
    if (sid < kStandardStringCount) {
        const data::NameRef& ref = data::kCffStandardStrings[sid];
        return std::string_view(data::kCffStrings + ref.offset, ref.length);
    }
    return strings.item(sid - kStandardStringCount).value_or(std::string_view());
}

// The built-in encoding of a name-keyed CFF program: code -> the name of the glyph it selects.
void readCffEncoding(std::string_view cff, double offsetValue,
                     const std::vector<std::uint32_t>& sids, const CffIndex& strings,
                     std::array<std::string, 256>& names) {
    std::bitset<65536> present; // string IDs that name a glyph
    for (std::uint32_t sid : sids)
        if (sid < present.size()) present.set(sid);
    auto setFromSid = [&](std::size_t code, std::uint32_t sid) {
        if (sid != 0 && sid < present.size() && present.test(sid))
            names[code] = std::string(cffString(sid, strings));
    };
    auto setFromGlyph = [&](std::size_t code, std::size_t gid) {
        if (gid < sids.size()) setFromSid(code, sids[gid]);
    };
    const auto offset = positionFrom(offsetValue, cff.size());
    if (!offset) return;
    if (*offset <= 1) { // the predefined Standard and Expert encodings
        const std::uint16_t* table =
            *offset == 0 ? data::kCffStandardEncoding : data::kCffExpertEncoding;
        for (std::size_t code = 0; code < 256; ++code)
            setFromSid(code, table[code]);
        return;
    }
    if (*offset >= cff.size()) return;
    const std::uint32_t format = byteAt(cff, *offset);
    std::size_t pos = *offset + 1;
    if (pos >= cff.size()) return;
    const std::uint32_t count = byteAt(cff, pos++);
    if ((format & 0x7F) == 0) {
        if (cff.size() - pos < count) return;
        for (std::uint32_t i = 0; i < count; ++i)
            setFromGlyph(byteAt(cff, pos + i), i + 1);
        pos += count;
    } else if ((format & 0x7F) == 1) {
        if (cff.size() - pos < std::size_t{count} * 2) return;
        std::size_t gid = 1;
        for (std::uint32_t r = 0; r < count; ++r, pos += 2) {
            const std::uint32_t first = byteAt(cff, pos), left = byteAt(cff, pos + 1);
            for (std::uint32_t code = first; code <= first + left && code < 256; ++code)
                setFromGlyph(code, gid++);
        }
    } else {
        return;
    }
    if ((format & 0x80) == 0 || pos >= cff.size()) return;
    const std::uint32_t supplements = byteAt(cff, pos++);
    for (std::uint32_t s = 0; s < supplements && cff.size() - pos >= 3; ++s, pos += 3)
        setFromSid(byteAt(cff, pos), u16At(cff, pos + 1));
}

std::optional<ProgramWidths> readCff(std::string_view cff) {
    if (cff.size() < 4 || byteAt(cff, 0) != 1)
        return std::nullopt; // CFF2 (major version 2) differs
    const auto names = readIndex(cff, byteAt(cff, 2));
    if (!names || names->count == 0) return std::nullopt;
    const auto topDicts = readIndex(cff, names->end);
    if (!topDicts) return std::nullopt;
    const auto strings = readIndex(cff, topDicts->end);
    if (!strings) return std::nullopt;
    const auto globalSubrs = readIndex(cff, strings->end);
    if (!globalSubrs) return std::nullopt;
    const auto topDict = topDicts->item(0); // the first font of the set: PDF embeds one
    FontDict top;
    if (!topDict || !readFontDict(*topDict, top) || !top.charStrings) return std::nullopt;
    const auto charStringsAt = positionFrom(*top.charStrings, cff.size());
    if (!charStringsAt) return std::nullopt;
    const auto charStrings = readIndex(cff, *charStringsAt);
    if (!charStrings || charStrings->count == 0) return std::nullopt;
    const std::uint32_t glyphCount = charStrings->count;
    const bool type1Charstrings = top.charstringType == 1;

    ProgramWidths result;
    result.cidKeyed = top.cidKeyed;
    const std::vector<std::uint32_t> keys = readCharset(cff, top.charset.value_or(0), glyphCount);
    const Matrix topMatrix = top.fontMatrix.value_or(kDefaultFontMatrix);

    // The Private DICT and the scale of each glyph: one for a name-keyed program, one per font
    // dictionary (chosen by FDSelect) for a CID-keyed one.
    std::vector<Measured> fonts;
    std::vector<std::uint16_t> fdOfGlyph;
    if (top.cidKeyed) {
        const auto fdArrayAt = top.fdArray ? positionFrom(*top.fdArray, cff.size()) : std::nullopt;
        const auto fdArray = fdArrayAt ? readIndex(cff, *fdArrayAt) : std::nullopt;
        if (!fdArray || fdArray->count == 0) return std::nullopt;
        fonts.resize(std::min<std::size_t>(fdArray->count, kMaxFontDicts));
        for (std::uint32_t i = 0; i < fonts.size(); ++i) {
            FontDict fd;
            const auto dict = fdArray->item(i);
            if (!dict || !readFontDict(*dict, fd) || !fd.privateDict) continue;
            fonts[i].privateValues = readPrivateDict(cff, *fd.privateDict);
            // A font dictionary's FontMatrix maps into the space of the top one when the top
            // DICT states one; otherwise it stands alone. Without one it takes the top's.
            if (!fd.fontMatrix)
                fonts[i].scale = widthScale(topMatrix);
            else if (!top.fontMatrix)
                fonts[i].scale = widthScale(*fd.fontMatrix);
            else
                fonts[i].scale =
                    ((*fd.fontMatrix)[0] * topMatrix[0] + (*fd.fontMatrix)[1] * topMatrix[2]) *
                    1000;
        }
        fdOfGlyph = readFdSelect(cff, top.fdSelect, glyphCount);
        result.byCid.reserve(keys.size());
    } else {
        if (!top.privateDict) return std::nullopt;
        fonts.push_back(Measured{readPrivateDict(cff, *top.privateDict), widthScale(topMatrix)});
        if (!fonts[0].privateValues) return std::nullopt;
        result.byName.reserve(keys.size());
    }

    for (std::uint32_t gid = 0; gid < keys.size(); ++gid) {
        const std::size_t fd = top.cidKeyed ? fdOfGlyph[gid] : 0;
        if (fd >= fonts.size() || !fonts[fd].privateValues) continue;
        const auto charstring = charStrings->item(gid);
        if (!charstring) continue;
        const auto width = type1Charstrings ? type1CharstringWidth(*charstring, -1)
                                            : type2CharstringWidth(*charstring, *globalSubrs,
                                                                   *fonts[fd].privateValues);
        if (!width) continue;
        const double scaled = *width * fonts[fd].scale;
        if (!std::isfinite(scaled)) continue;
        if (top.cidKeyed) {
            result.byCid.try_emplace(keys[gid], scaled);
        } else if (const std::string_view name = cffString(keys[gid], *strings); !name.empty()) {
            result.byName.try_emplace(std::string(name), scaled);
        }
    }
    if (result.byName.empty() && result.byCid.empty()) return std::nullopt;
    if (!top.cidKeyed)
        readCffEncoding(cff, top.encoding.value_or(0), keys, *strings, result.builtinEncoding);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Type 1 programs.

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Number> bool parseNumber(std::string_view token, Number& value) {
    if (token.empty()) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

// The data of the segments of a PFB file (each: 0x80, type, length in 4 bytes little-endian),
// up to the end-of-file segment; a segment cut short gives the bytes it has.
std::string joinPfbSegments(std::string_view pfb) {
    std::string joined;
    joined.reserve(pfb.size());
    std::size_t pos = 0;
    while (pfb.size() - pos >= 6 && byteAt(pfb, pos) == 0x80) {
        const std::uint32_t type = byteAt(pfb, pos + 1);
        if (type != 1 && type != 2) break;
        const std::size_t length = byteAt(pfb, pos + 2) | byteAt(pfb, pos + 3) << 8 |
                                   byteAt(pfb, pos + 4) << 16 | byteAt(pfb, pos + 5) << 24;
        pos += 6;
        const std::size_t taken = std::min(length, pfb.size() - pos);
        joined.append(pfb.substr(pos, taken));
        pos += taken;
    }
    return joined;
}

// The eexec-encrypted section (binary, or hexadecimal when its first four bytes are hex digits)
// decrypted, its four leading bytes included.
std::string decryptEexec(std::string_view section) {
    const bool hex = section.size() >= 4 && hexValue(section[0]) >= 0 &&
                     hexValue(section[1]) >= 0 && hexValue(section[2]) >= 0 &&
                     hexValue(section[3]) >= 0;
    std::string plain(hex ? section.size() / 2 + 1 : section.size(), '\0');
    std::size_t length = 0;
    std::uint32_t key = 55665;
    auto put = [&](std::uint32_t cipher) {
        plain[length++] = static_cast<char>(cipher ^ (key >> 8));
        key = ((cipher + key) * 52845u + 22719u) & 0xFFFFu;
    };
    if (!hex) {
        for (char c : section)
            put(static_cast<unsigned char>(c));
        return plain;
    }
    int high = -1;
    for (char c : section) {
        if (isWhite(c)) continue;
        const int value = hexValue(c);
        if (value < 0) break; // the end of the hexadecimal data
        if (high < 0) {
            high = value;
        } else {
            put(static_cast<std::uint32_t>(high << 4 | value));
            high = -1;
        }
    }
    plain.resize(length);
    return plain;
}

// /FontMatrix of the clear-text part; the default where it has none that can be read.
Matrix type1FontMatrix(std::string_view clearText) {
    const std::size_t at = clearText.find("/FontMatrix");
    if (at == std::string_view::npos) return kDefaultFontMatrix;
    std::string_view rest = clearText.substr(at + 11);
    const std::size_t open = rest.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || (rest[open] != '[' && rest[open] != '{'))
        return kDefaultFontMatrix;
    rest = rest.substr(open + 1);
    Matrix m{};
    for (double& value : m) {
        const std::size_t first = rest.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return kDefaultFontMatrix;
        rest = rest.substr(first);
        const std::size_t last = std::min(rest.find_first_of(" \t\r\n]}"), rest.size());
        if (!parseNumber(rest.substr(0, last), value) || !std::isfinite(value))
            return kDefaultFontMatrix;
        rest = rest.substr(last);
    }
    return m;
}

// Reads the decrypted private part token by token: /lenIV, then the entries of /CharStrings
// ("/name length RD <bytes> ND"). The binary data after RD (or -|) is skipped whole wherever it
// stands (Subrs too), so bytes inside it are never taken for tokens. Stops at the end of the
// CharStrings dictionary, at closefile, or where the data is cut short.
void readCharStrings(std::string_view text, double scale,
                     std::unordered_map<std::string, double>& widths) {
    int lenIV = 4;
    bool inCharStrings = false;
    std::string_view previous, beforePrevious;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (isWhite(c)) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        if (c == '%') { // a comment
            while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            continue;
        }
        if (c == '(') { // a string: nested parentheses balance, a backslash escapes
            int depth = 0;
            for (; pos < text.size(); ++pos) {
                if (text[pos] == '\\')
                    ++pos;
                else if (text[pos] == '(')
                    ++depth;
                else if (text[pos] == ')' && --depth == 0)
                    break;
            }
            pos = std::min(pos + 1, text.size());
        } else if ((c == '<' || c == '>') && pos + 1 < text.size() && text[pos + 1] == c) {
            pos += 2;
        } else if (c == '<') { // a hexadecimal string
            const std::size_t close = text.find('>', pos);
            pos = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == '>' || c == ')') {
            ++pos;
        } else {
            if (c == '/') ++pos;
            while (pos < text.size() && !isWhite(text[pos]) && !isDelimiter(text[pos]))
                ++pos;
        }
        const std::string_view token = text.substr(start, pos - start);
        std::size_t length = 0;
        if ((token == "RD" || token == "-|") && parseNumber(previous, length)) {
            const std::size_t binary = pos + 1; // one space separates RD from the bytes
            if (binary > text.size() || text.size() - binary < length) return;
            if (inCharStrings && beforePrevious.size() > 1 && beforePrevious[0] == '/') {
                const auto width = type1CharstringWidth(text.substr(binary, length), lenIV);
                if (width && std::isfinite(*width * scale))
                    widths.try_emplace(std::string(beforePrevious.substr(1)), *width * scale);
            }
            pos = binary + length;
            previous = beforePrevious = {};
            continue;
        }
        if (token == "/CharStrings")
            inCharStrings = true;
        else if ((inCharStrings && token == "end") || token == "closefile")
            return;
        else if (previous == "/lenIV")
            parseNumber(token, lenIV);
        beforePrevious = previous;
        previous = token;
    }
}

std::optional<ProgramWidths> readType1(std::string_view program) {
    std::string joined;
    if (!program.empty() && byteAt(program, 0) == 0x80) {
        joined = joinPfbSegments(program);
        program = joined;
    }
    const std::size_t eexec = program.find("eexec");
    if (eexec == std::string_view::npos) return std::nullopt;
    const std::string_view clearText = program.substr(0, eexec);
    // The encrypted part begins after the white space that follows eexec (its first byte is
    // never white space).
    std::size_t begin = eexec + 5;
    while (begin < program.size() && isWhite(program[begin]))
        ++begin;
    const std::string privatePart = decryptEexec(program.substr(begin));
    if (privatePart.size() <= 4) return std::nullopt;

    ProgramWidths result;
    readCharStrings(std::string_view(privatePart).substr(4), widthScale(type1FontMatrix(clearText)),
                    result.byName);
    if (result.byName.empty()) return std::nullopt;
    result.builtinEncoding = type1ProgramEncoding(clearText);
    for (std::string& name : result.builtinEncoding)
        if (name == ".notdef") name.clear();
    return result;
}

} // namespace

std::optional<ProgramWidths> readType1Widths(std::string_view program) {
    try {
        return readType1(program);
    } catch (...) { // out of memory: the program counts as unreadable
        return std::nullopt;
    }
}

std::optional<ProgramWidths> readCffWidths(std::string_view program) {
    try {
        return readCff(program);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace nuvra::fixer::fonts
