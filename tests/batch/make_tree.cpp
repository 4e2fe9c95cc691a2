// Writes the batch tests' mixed input tree into a folder, for the scripts that run the deploy/
// recipes: make_batch_tree FOLDER [GOOD_FILES]
#include <cstdio>
#include <cstdlib>

#include "batch/batch_tree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [GOOD_FILES]\n", argv[0]);
        return 2;
    }
    const int good = argc > 2 ? std::atoi(argv[2]) : 14;
    const auto files = nuvra::batch::testing::makeTree(argv[1], good);
    std::printf("%zu\n", files.size());
    return 0;
}
