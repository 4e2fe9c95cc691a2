#pragma once
// What a folder or list run was asked to do, already checked by the command line.

#include <string>

namespace nuvra::batch {

struct Shard {
    unsigned index = 1; // K of "K/N", from 1
    unsigned count = 1; // N
    bool isWhole() const { return count == 1; }
};

struct BatchOptions {
    std::string inputFolder; // -i FOLDER, or empty with a list
    std::string listPath;    // --list FILE ("-" for standard input), or empty
    std::string outputFolder; // -o; for a folder input, empty means FOLDER-pdfa beside it
    std::string level = "b";  // lower case b, u or a
    bool ua = false;
    bool subsetFonts = false;
    bool receipt = false;
    bool jsonOut = false;
    unsigned jobs = 1;
    double timeoutSeconds = 600;
    unsigned long long maxMemoryMB = 4096;
    bool force = false;
    bool retryFailed = false;
    Shard shard;
};

} // namespace nuvra::batch
