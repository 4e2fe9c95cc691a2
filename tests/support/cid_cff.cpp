/*
 * Builds CFF data as byte strings, ending in a small CID-keyed font. The order is header, name
 * INDEX, Top DICT, strings, global subroutines, then a body with the tables that the Top DICT
 * points to. Since DICT integers have a fixed width, the Top DICT can be measured with zeros first
 * and written with the real offsets afterwards.
 */
#include "support/cid_cff.h"

#include <vector>

namespace nuvra::testing {
namespace cff {

std::string u16(std::uint32_t v) {
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

// Offsets count from the byte before the data, so the first is 1, and one extra offset marks the
// end: "Adobe" and "Identity" give 1, 6 and 14. An empty INDEX is just its zero count.
std::string cffIndex(const std::vector<std::string>& items) {
    if (items.empty()) return u16(0);
    std::string out = u16(static_cast<std::uint32_t>(items.size())) + "\x04";
    std::uint32_t offset = 1;
    for (const std::string& item : items) {
        out += u32(offset);
        offset += static_cast<std::uint32_t>(item.size());
    }
    out += u32(offset);
    for (const std::string& item : items) out += item;
    return out;
}

std::string dictInt(std::int64_t v) { return "\x1D" + u32(static_cast<std::uint32_t>(v)); }

// Small values take one byte, so 100 becomes 239; others take a marker and 16 bits, so 500 becomes
// 1C 01 F4. Values outside 16 bits lose their upper part.
std::string type2Number(int v) {
    if (v >= -107 && v <= 107) return std::string(1, static_cast<char>(v + 139));
    return "\x1C" + u16(static_cast<std::uint32_t>(v) & 0xFFFF);
}

} // namespace cff

using namespace cff;

std::string cidKeyedCff(const std::map<std::uint32_t, int>& widthsByCid) {
    // Glyphs: .notdef, then the CIDs in order. nominalWidthX is 0, so a width is its operand.
    std::vector<std::string> charstrings = {"\x0E"};
    std::string charset = std::string(1, '\0'); // format 0: one CID per glyph after .notdef
    std::string fdSelect = std::string(1, '\0'); // format 0: one font dictionary byte per glyph
    fdSelect += '\0';
    for (const auto& [cid, width] : widthsByCid) {
        charstrings.push_back(type2Number(width) + "\x0E");
        charset += u16(cid);
        fdSelect += '\0';
    }
    const std::string privateDict = dictInt(0) + "\x14" + dictInt(0) + "\x15";
    // The length is given because the header contains a zero byte, which would otherwise end the
    // string.
    const std::string header = std::string("\x01\x00\x04\x04", 4) + cffIndex({"CidTest"});
    const std::string strings = cffIndex({"Adobe", "Identity"}) + cffIndex({});
    // The Top DICT has a fixed size: its offsets are filled in once the body is laid out.
    auto topDict = [](std::uint32_t charsetAt, std::uint32_t charStringsAt, std::uint32_t fdArrayAt,
                      std::uint32_t fdSelectAt) {
        // CFF has 391 standard strings, so 391 and 392 are the first two of this font's own: Adobe
        // and Identity.
        return dictInt(391) + dictInt(392) + dictInt(0) + "\x0C\x1E" + dictInt(charsetAt) + "\x0F" +
               dictInt(charStringsAt) + "\x11" + dictInt(fdArrayAt) + "\x0C\x24" +
               dictInt(fdSelectAt) + "\x0C\x25";
    };
    const std::size_t bodyAt = header.size() + cffIndex({topDict(0, 0, 0, 0)}).size() + strings.size();
    std::string body;
    auto place = [&](const std::string& bytes) {
        const auto at = static_cast<std::uint32_t>(bodyAt + body.size());
        body += bytes;
        return at;
    };
    const std::uint32_t charsetAt = place(charset);
    const std::uint32_t fdSelectAt = place(fdSelect.substr(0, 1 + charstrings.size()));
    const std::uint32_t charStringsAt = place(cffIndex(charstrings));
    // Placed before the font dictionary array, which records its size and offset.
    const std::uint32_t privateAt = place(privateDict);
    const std::uint32_t fdArrayAt = place(cffIndex(
        {dictInt(static_cast<std::uint32_t>(privateDict.size())) + dictInt(privateAt) + "\x12"}));
    return header + cffIndex({topDict(charsetAt, charStringsAt, fdArrayAt, fdSelectAt)}) + strings +
           body;
}

} // namespace nuvra::testing
