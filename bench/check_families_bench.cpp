// The cost of the PDF/A-2 check next to the conversion it follows: each input is converted in
// memory (stages and writer), then its output is parsed and checked, each family on a fresh
// parse so that none profits from another's reading. Best of `runs` for every figure.
// Usage: check_families_bench [--runs N] FILE.pdf...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fixer/fixer.h"
#include "fixer/pdf/document.h"
#include "fixer/rules/check.h"
#include "fixer/rules/families.h"

using namespace nuvra::fixer;
using namespace nuvra::bench;

namespace {

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The converted file, and the best time taken, or nothing when the conversion fails.
bool convert(const std::string& input, int runs, std::string& output, double& best) {
    best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto doc = PdfDocument::parseMemory("input.pdf", input);
        if (!doc) return false;
        ConversionOptions options;
        options.Level = rules::Level::B;
        ConversionRun run;
        if (!runStages(*doc, options, run)) return false;
        auto written = doc->writeToMemory();
        if (!written) return false;
        best = std::min(best, seconds(start));
        output = std::move(*written);
    }
    return true;
}

// The best time of `family` over a fresh parse of `bytes`. The families share the reading of
// every object (the context's object table and page list), which is timed on its own when
// `family` is null and done beforehand otherwise.
double timeFamily(const std::string& bytes, const rules::Family* family, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto doc = PdfDocument::parseMemory("output.pdf", bytes);
        if (!doc) return -1;
        rules::CheckContext context(*doc, bytes, rules::Level::B);
        rules::Findings findings(rules::Level::B);
        auto start = Clock::now();
        context.objects();
        context.pages();
        if (!family) {
            best = std::min(best, seconds(start));
            continue;
        }
        start = Clock::now();
        family->run(context, findings);
        best = std::min(best, seconds(start));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: check_families_bench [--runs N] FILE.pdf...\n");
        return 2;
    }
    for (const char* path : files) {
        std::string output;
        double conversion = 0;
        if (!convert(readAll(path), runs, output, conversion)) {
            std::fprintf(stderr, "%s: conversion failed\n", path);
            continue;
        }
        const double reading = timeFamily(output, nullptr, runs);
        std::printf("%s: conversion %.2f ms\n  %-16s %8.2f ms  %5.1f %%\n", path,
                    conversion * 1e3, "reading objects", reading * 1e3,
                    100 * reading / conversion);
        double all = reading;
        for (const rules::Family* family : rules::families()) {
            const double t = timeFamily(output, family, runs);
            all += t;
            std::printf("  %-16.*s %8.2f ms  %5.1f %%\n", static_cast<int>(family->name.size()),
                        family->name.data(), t * 1e3, 100 * t / conversion);
        }
        std::printf("  %-16s %8.2f ms  %5.1f %%\n", "whole check", all * 1e3,
                    100 * all / conversion);
    }
    return 0;
}
