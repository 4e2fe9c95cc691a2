/*
 * Puts PDF files together as text, so that a test controls each object number, offset and
 * cross-reference entry. Object bodies are appended one after another while their byte offsets are
 * noted, and the cross-reference section, a table or a stream, is built from those offsets at the
 * end. Bodies are not parsed or checked, so broken ones go through as given. The deflate helpers
 * make highly compressed stream data piece by piece.
 */
#include "support/raw_pdf.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

namespace nuvra::testing {

std::string rawPdf(const std::map<int, std::string>& objects, const std::string& trailerEntries) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The map is sorted, so its last key is the highest number: objects 1 and 4 give a size of 5,
    // with 0, 2 and 3 left free.
    int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    std::vector<long> offsets(static_cast<size_t>(size), -1);
    for (auto const &[number, body] : objects) {
        // Noted before the object is appended, so the offset points at the first digit of its
        // number.
        offsets[static_cast<size_t>(number)] = static_cast<long>(out.size());
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    for (int i = 0; i < size; ++i) {
        long at = offsets[static_cast<size_t>(i)];
        // Both formats give exactly 20 bytes, counting the space before the line end, because
        // readers find an entry by multiplying its number by 20. Entry 0 heads the free list with
        // generation 65535.
        if (at < 0)
            std::snprintf(line, sizeof line, "%010d %05d f \n", 0, i == 0 ? 65535 : 0);
        else
            std::snprintf(line, sizeof line, "%010ld %05d n \n", at, 0);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string rawStream(const std::string& dictEntries, const std::string& data) {
    // The length covers the data alone, not the line end before endstream.
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

std::string deflatedZeros(size_t size) { return deflatedRepeat("", std::string(1, '\0'), size); }

std::string deflatedRepeat(const std::string& prefix, const std::string& unit, size_t size) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // A chunk is a whole number of units, so the pattern runs on unbroken from one chunk to the
    // next: "abc" gives 1,048,578 bytes. `unit` must not be empty, or the chunk would never fill.
    std::string chunk, out;
    while (chunk.size() < (1u << 20)) chunk += unit;
    std::vector<unsigned char> buffer(1 << 16);
    bool first = true;
    for (size_t left = size;;) {
        // The first round feeds the prefix and leaves `left` alone, so `size` counts only the
        // repeated part. The last piece may cut a unit short: "abc" to 4 bytes is "abca". With
        // size 0 the prefix round is also the last.
        const std::string& piece = first ? prefix : chunk;
        const size_t n = first ? prefix.size() : std::min(left, chunk.size());
        if (!first) left -= n;
        first = false;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            // Called again while the output buffer comes back full and, on the last piece, until
            // zlib reports the end of the stream.
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

std::string rawPdfWithXrefStream(const std::map<int, std::string>& objects,
                                 const std::map<int, std::pair<int, int>>& compressed,
                                 const std::string& trailerEntries, const std::string& xrefData) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, long> offsets;
    for (auto const &[number, body] : objects) {
        offsets[number] = static_cast<long>(out.size());
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    int highest = objects.empty() ? 0 : objects.rbegin()->first;
    if (!compressed.empty()) highest = std::max(highest, compressed.rbegin()->first);
    // The stream takes the next number after both maps: with objects up to 5 and compressed ones
    // up to 7 it is 8, and /Size is 9.
    const int self = highest + 1;
    const long xref = static_cast<long>(out.size());
    // The stream lists itself too, so its offset has to be known before the rows are built.
    offsets[self] = xref;
    // Rows of /W [1 4 2]: type, offset or object-stream number, generation or index.
    std::string rows;
    // Seven bytes, high byte first: an object at offset 300 becomes 01 00 00 01 2C 00 00.
    auto row = [&rows](int type, unsigned long field2, unsigned field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((field2 >> shift) & 0xff);
        rows += static_cast<char>((field3 >> 8) & 0xff);
        rows += static_cast<char>(field3 & 0xff);
    };
    for (int i = 0; i <= self; ++i) {
        // A number present in both maps gets the row with its file offset.
        if (auto it = offsets.find(i); it != offsets.end())
            row(1, static_cast<unsigned long>(it->second), 0);
        else if (auto c = compressed.find(i); c != compressed.end())
            row(2, static_cast<unsigned long>(c->second.first),
                static_cast<unsigned>(c->second.second));
        else
            row(0, 0, i == 0 ? 65535 : 0);
    }
    // There is no trailer keyword: the stream's dictionary carries the trailer entries, and
    // startxref points at the stream object.
    out += std::to_string(self) + " 0 obj\n" +
           rawStream("/Type /XRef /Size " + std::to_string(self + 1) + " /W [1 4 2] " +
                         trailerEntries,
                     xrefData.empty() ? rows : xrefData) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace nuvra::testing
