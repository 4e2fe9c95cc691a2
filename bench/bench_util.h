#pragma once
// Small helpers shared by the benchmarks.

#include <chrono>
#include <cstdlib>

namespace nuvra::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The page count given as the first argument, or `fallback` when none (or no valid one) is given.
inline int pagesArgument(int argc, char** argv, int fallback) {
    int pages = argc > 1 ? std::atoi(argv[1]) : fallback;
    return pages > 0 ? pages : fallback;
}

} // namespace nuvra::bench
