#include "cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixer/fixer.h"

// Placeholder: "-i in [-o out]" only, until the full option parser lands.
namespace nuvra::cli {

bool ParseAndRun(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "-i") input = argv[++i];
        else if (a == "-o") output = argv[++i];
    }
    if (input.empty()) return false;
    if (output.empty()) output = input + ".pdfa.pdf";
    fixer::ConversionOptions options;
    options.Conformance = "b";
    auto r = fixer::FixPDFA(input, output, options);
    if (!r) {
        std::fprintf(stderr, "ERRORE: Errore durante la conversione: %s\n", r.error().message().c_str());
        std::exit(1);
    }
    std::printf("Conversione completata con successo: %s\n", output.c_str());
    std::exit(0);
}

} // namespace nuvra::cli
