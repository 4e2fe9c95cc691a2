// Build-time helper: writes the zlib form (default level, one stream of the whole file) of a
// catalogue font, so that the program embeds it without compressing it at run time.
// Usage: font_deflate <input> <output>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <zlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_deflate <input> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "font_deflate: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        std::fprintf(stderr, "font_deflate: zlib error %d on %s\n", rc, argv[1]);
        return 1;
    }
    std::ofstream dst(argv[2], std::ios::binary | std::ios::trunc);
    dst.write(out.data(), static_cast<std::streamsize>(size));
    dst.close();
    if (!dst) {
        std::fprintf(stderr, "font_deflate: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
