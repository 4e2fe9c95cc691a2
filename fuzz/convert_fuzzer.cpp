// libFuzzer entry: arbitrary bytes as a PDF through the whole conversion, written to memory.
// Errors are expected results; crashes, sanitizer reports, hangs and memory blow-ups are not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)nuvra::fuzzing::convertInput(std::move(bytes));
    return 0;
}
