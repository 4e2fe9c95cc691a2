// Writes the hostile inputs whose cost in time and memory the conversion must bound (compression
// bombs in every kind of stream the engine decodes or copies) into a folder, for
// scripts/bench_hostile.sh to time restor on. Usage: hostile_inputs_bench <folder>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"

using nuvra::testing::rawPdf;
using nuvra::testing::deflatedRepeat;
using nuvra::testing::deflatedZeros;
using nuvra::testing::rawPdfWithXrefStream;
using nuvra::testing::rawStream;
using nuvra::testing::writeFile;

namespace {

const std::string kText = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET";
const std::string kType0 =
    "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [] >>";

// Catalog 1, Pages 2; `pages` pages from object 3 on, each with its own content stream.
std::string pagesWithContents(const std::vector<std::string>& contents, const std::string& font,
                              std::map<int, std::string> extra = {}) {
    std::map<int, std::string> objects;
    const int first = 10;
    std::string kids;
    for (size_t i = 0; i < contents.size(); ++i) {
        int page = first + 2 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
                        "<< /F1 3 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>";
        objects[page + 1] = contents[i];
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
                 std::to_string(contents.size()) + " >>";
    objects[3] = font;
    for (auto& [n, body] : extra) objects[n] = body;
    return rawPdf(objects);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string bomb2g = deflatedZeros(2048ull << 20);
    const std::string bomb120m = deflatedZeros(120u << 20);
    const std::string bomb30m = deflatedZeros(30u << 20);
    const std::string plain = rawStream("", kText);

    std::map<std::string, std::string> files;
    // A content stream that decodes to 2 GB.
    files["content_bomb.pdf"] =
        pagesWithContents({rawStream("/Filter /FlateDecode", bomb2g)}, kType0);
    // A page whose content is an array of streams adding up to 3 GB.
    files["content_array_bomb.pdf"] = pagesWithContents(
        {"[5 0 R 5 0 R 5 0 R]"}, kType0, {{5, rawStream("/Filter /FlateDecode", bomb2g)}});
    // An embedded TrueType program that decodes to 2 GB.
    files["font_bomb.pdf"] = pagesWithContents(
        {plain},
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bomb /CIDSystemInfo << /Registry "
        "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 4 0 R >>",
        {{4, "<< /Type /FontDescriptor /FontName /Bomb /Flags 4 /FontBBox [0 0 1 1] /ItalicAngle "
             "0 /Ascent 1 /Descent 0 /CapHeight 1 /StemV 1 /FontFile2 5 0 R >>"},
         {5, rawStream("/Filter /FlateDecode", bomb2g)}});
    // Twelve pages of 120 MB each: every stream under the limit of one, together over the budget.
    files["many_bombs.pdf"] = pagesWithContents(
        std::vector<std::string>(12, rawStream("/Filter /FlateDecode", bomb120m)), kType0);
    // A 2 GB stream the engine never reads but the writer would re-encode (a filter chain).
    files["copied_bomb.pdf"] = pagesWithContents(
        {plain}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Extra 5 0 R >>",
        {{5, rawStream("/Filter [/FlateDecode]", bomb2g)}});
    // Forty copied streams of 120 MB each behind a filter chain.
    {
        std::map<int, std::string> extra;
        std::string refs;
        for (int i = 0; i < 40; ++i) {
            extra[100 + i] = rawStream("/Filter [/FlateDecode]", bomb120m);
            refs += std::to_string(100 + i) + " 0 R ";
        }
        files["many_copied_bombs.pdf"] = pagesWithContents(
            {plain}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Extra [" + refs + "] >>",
            extra);
    }
    // An array of 30 MB streams: refused at the 50 MB joined-content limit.
    files["content_array_50mb.pdf"] = pagesWithContents(
        {"[5 0 R 5 0 R 5 0 R]"}, kType0, {{5, rawStream("/Filter /FlateDecode", bomb30m)}});

    // An object stream whose one object is an array of 500 MB of tiny names (510 KB on disk),
    // and the same junk at the edge of the structure-stream bounds (1 MB or 512 Ki tokens for a
    // small file; 3 tokens per byte of a 2 MB file, padded by an unused stream of noise).
    auto objectStreamOfNames = [](size_t size, size_t padding = 0) {
        std::map<int, std::string> objects = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 "
                "5 0 R >> >> >>"},
            {4, rawStream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                          deflatedRepeat("5 0 [", "/a", size))}};
        if (padding > 0) {
            std::string noise(padding, '\0');
            unsigned state = 12345;
            for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
            objects[6] = rawStream("", noise);
        }
        return rawPdfWithXrefStream(objects, {{5, {4, 0}}});
    };
    files["object_stream_bomb.pdf"] = objectStreamOfNames(500u << 20);
    files["object_stream_at_bound.pdf"] = objectStreamOfNames((1u << 20) - 64);
    // 2 MB of noise: 6 Mi tokens of two bytes each stay just under the file's 6.3 Mi tokens.
    files["object_stream_at_token_bound.pdf"] = objectStreamOfNames(12u << 20, 2u << 20);

    for (auto& [name, bytes] : files) {
        writeFile(folder / name, bytes);
        std::printf("%s %zu bytes\n", name.c_str(), bytes.size());
    }
    return 0;
}
