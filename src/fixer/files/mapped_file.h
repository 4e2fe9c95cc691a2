#pragma once
// A file's bytes mapped read-only into memory for as long as the object lives: the checks read
// a whole output or input file without copying it.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace nuvra::fixer {

class MappedFile {
public:
    // Maps the open descriptor `fd` (not taken over); an empty file maps to no bytes.
    static Result<MappedFile> map(int fd, const std::string& description);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const {
        return {static_cast<const char*>(m_data), m_size};
    }

private:
    MappedFile(void* data, std::size_t size) : m_data(data), m_size(size) {}
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace nuvra::fixer
