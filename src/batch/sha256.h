#pragma once
// SHA-256 of a byte stream, fed in pieces; the journal records it for inputs and outputs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"

namespace nuvra::batch {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string hexDigest();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;
};

// The digest of everything readable from `fd` (read from its current position to the end).
Result<std::string> sha256OfDescriptor(int fd);
// The digest of the file at `path`.
Result<std::string> sha256OfFile(const std::string& path);

} // namespace nuvra::batch
