/*
 * Turns LZW codes back into bytes with a table of strings that grows as codes are read, until the
 * end-of-data code or the end of the input. A clear code resets the table, the code width and the
 * remembered previous code together. Bad codes and output over the limit come back as errors.
 */
#include "fixer/streams/lzw.h"

#include <vector>

namespace nuvra::fixer::streams {

Result<std::string> lzwDecode(std::string_view data, bool earlyChange, std::size_t maxBytes) {
    constexpr int kClear = 256, kEndOfData = 257, kFirstFree = 258, kMaxCodes = 4096;
    const int early = earlyChange ? 1 : 0;
    // Entries 256 and 257 stay empty and only hold the places of the two control codes, so the
    // first learned string gets 258.
    std::vector<std::string> table(kFirstFree);
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = std::string(1, static_cast<char>(i));
    std::string out;
    int width = 9;
    int previous = -1;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    while (true) {
        while (bitCount < width && pos < data.size()) {
            bits = (bits << 8) | static_cast<unsigned char>(data[pos++]);
            bitCount += 8;
        }
        if (bitCount < width) break; // the data ends without an end-of-data code
        const int code = static_cast<int>((bits >> (bitCount - width)) & ((1u << width) - 1));
        bitCount -= width;
        if (code == kEndOfData) break;
        if (code == kClear) {
            table.resize(kFirstFree);
            width = 9;
            previous = -1;
            continue;
        }
        const int next = static_cast<int>(table.size());
        std::string entry;
        if (code < next && !(code >= 256 && code < kFirstFree)) {
            entry = table[static_cast<std::size_t>(code)];
        } else if (code == next && previous >= 0) {
            // The code names the entry about to be added: the codes 97, 258 give "a", then "aa".
            const std::string& prior = table[static_cast<std::size_t>(previous)];
            entry = prior + prior[0];
        } else {
            return fail(format("LZW data holds the code %d, which names no entry", code));
        }
        if (previous >= 0 && next < kMaxCodes)
            table.push_back(table[static_cast<std::size_t>(previous)] + entry[0]);
        // `out` never grows past `maxBytes`, so the subtraction cannot wrap.
        if (entry.size() > maxBytes - out.size())
            return fail(format("LZW data decodes to more than %zu bytes", maxBytes));
        out += entry;
        previous = code;
        // With early change the width becomes 10 at 511 entries, without it at 512.
        const int size = static_cast<int>(table.size()) + early;
        width = size >= 2048 ? 12 : size >= 1024 ? 11 : size >= 512 ? 10 : 9;
    }
    return out;
}

} // namespace nuvra::fixer::streams
