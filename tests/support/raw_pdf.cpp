#include "support/raw_pdf.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

namespace nuvra::testing {

std::string rawPdf(const std::map<int, std::string>& objects, const std::string& trailerEntries) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    std::vector<long> offsets(static_cast<size_t>(size), -1);
    for (auto const &[number, body] : objects) {
        offsets[static_cast<size_t>(number)] = static_cast<long>(out.size());
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    for (int i = 0; i < size; ++i) {
        long at = offsets[static_cast<size_t>(i)];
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
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

std::string deflatedZeros(size_t size) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string chunk(1 << 20, '\0'), out;
    std::vector<unsigned char> buffer(1 << 16);
    for (size_t left = size;;) {
        const size_t n = std::min(left, chunk.size());
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

} // namespace nuvra::testing
