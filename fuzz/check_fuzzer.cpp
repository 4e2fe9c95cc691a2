// libFuzzer entry: arbitrary bytes as a PDF through the PDF/A-2 check at level A, which examines
// every rule; `restor --check` reads files from anywhere. Errors and broken rules are expected
// results; crashes, sanitizer reports, hangs and memory blow-ups are not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fixer/rules/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)nuvra::fixer::rules::checkBytes(std::move(bytes), nuvra::fixer::rules::Level::A);
    return 0;
}
