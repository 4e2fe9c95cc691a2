/*
 * Reads the component count, colour channels, bit depths and colour boxes of JPEG 2000 data
 * without decoding the image. Data that opens with a codestream marker goes straight to the SIZ
 * reader; other data is walked as boxes, where jp2h fills the header and jp2c ends the walk. The
 * codestream's own header serves when no ihdr box was read.
 */
#include "fixer/rules/jpx_header.h"

#include <cstdint>

namespace nuvra::fixer::rules {
namespace {

std::uint32_t u16(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 8 |
           static_cast<unsigned char>(d[at + 1]);
}

// Big-endian. The 64-bit result lets forEachBox shift the high half of an extended length left by
// 32 without losing it.
std::uint64_t u32(std::string_view d, std::size_t at) { return u16(d, at) << 16 | u16(d, at + 2); }

// The SIZ segment right after the SOC marker of a codestream.
std::optional<JpxHeader> readCodestream(std::string_view d) {
    if (d.size() < 42 || u16(d, 0) != 0xFF4F || u16(d, 2) != 0xFF51) return std::nullopt;
    JpxHeader header;
    header.components = static_cast<int>(u16(d, 40));
    header.colourChannels = header.components;
    if (d.size() < 42 + 3 * static_cast<std::size_t>(header.components)) return std::nullopt;
    for (int c = 0; c < header.components; ++c) {
        // The low seven bits hold the depth minus one: 0x07 and 0x87 both give 8, the top bit
        // marking signed samples.
        int depth = (static_cast<unsigned char>(d[42 + 3 * c]) & 0x7F) + 1;
        if (c == 0) header.depth = depth;
        header.sameDepth = header.sameDepth && depth == header.depth;
    }
    return header;
}

// Calls onBox(type, contents) for each box of `d`; false when the boxes do not add up.
template <class OnBox> bool forEachBox(std::string_view d, OnBox&& onBox) {
    std::size_t at = 0;
    while (at + 8 <= d.size()) {
        std::uint64_t length = u32(d, at);
        std::string_view type = d.substr(at + 4, 4);
        std::size_t headerSize = 8;
        if (length == 1) {
            if (at + 16 > d.size()) return false;
            length = u32(d, at + 8) << 32 | u32(d, at + 12);
            headerSize = 16;
        } else if (length == 0) {
            length = d.size() - at; // the last box runs to the end
        }
        // A length below the header size would make the subtraction below wrap around, and
        // comparing with the bytes that are left avoids a sum that could overflow.
        if (length < headerSize || length > d.size() - at) return false;
        if (!onBox(type, d.substr(at + headerSize, length - headerSize))) return true;
        at += length;
    }
    return true;
}

} // namespace

std::optional<JpxHeader> readJpxHeader(std::string_view data) {
    if (data.size() >= 4 && u16(data, 0) == 0xFF4F) return readCodestream(data);
    std::optional<JpxHeader> header;
    std::optional<JpxHeader> codestream;
    int opacityChannels = 0;
    bool read = forEachBox(data, [&](std::string_view type, std::string_view box) {
        if (type == "jp2c") {
            codestream = readCodestream(box);
            return false; // the header boxes come first
        }
        if (type != "jp2h") return true;
        // The result is forced to true, so inner boxes that do not add up end only this inner
        // walk, and what was read so far is kept.
        return forEachBox(box, [&](std::string_view inner, std::string_view b) {
            if (inner == "ihdr" && b.size() >= 14) {
                header.emplace();
                header->components = static_cast<int>(u16(b, 8));
                const int bpc = static_cast<unsigned char>(b[10]);
                header->sameDepth = bpc != 255; // 255: the depths differ (a bpcc box gives them)
                header->depth = (bpc & 0x7F) + 1;
            } else if (inner == "colr" && b.size() >= 3 && header) {
                JpxColourBox colour{static_cast<unsigned char>(b[0]),
                                    static_cast<unsigned char>(b[2]), -1};
                if (colour.method == 1 && b.size() >= 7)
                    colour.enumeratedSpace = static_cast<long long>(u32(b, 3));
                header->colourBoxes.push_back(colour);
            } else if (inner == "cdef" && b.size() >= 2) {
                const std::uint32_t n = u16(b, 0);
                // An entry is six bytes: channel, type, association. A type other than 0 takes the
                // channel out of the colour count, so RGB with one alpha channel gives 4 - 1 = 3.
                for (std::uint32_t i = 0; i < n && 2 + 6 * i + 6 <= b.size(); ++i)
                    if (u16(b, 2 + 6 * i + 2) != 0) ++opacityChannels;
            }
            return true;
        }) || true;
    });
    if (!read || !header) return codestream;
    header->colourChannels = header->components - opacityChannels;
    return header;
}

} // namespace nuvra::fixer::rules
