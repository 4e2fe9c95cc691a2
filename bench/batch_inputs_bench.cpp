// Inputs of the batch benchmark: N one-page letters (text in two non-embedded standard fonts)
// in nested folders, as an archive of scanned-and-OCRed letters would hold them.
//   batch_inputs_bench OUT-DIR [N=400]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "batch/batch_tree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out-dir> [files]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 400;
    for (int i = 0; i < files; ++i) {
        const auto path = out / ("anno" + std::to_string(2000 + i % 20)) /
                          ("lettera" + std::to_string(i) + ".pdf");
        std::filesystem::create_directories(path.parent_path());
        nuvra::testing::writeFile(path, nuvra::batch::testing::textPdf(
                                            "Lettera " + std::to_string(i), 1, 25));
    }
    return 0;
}
