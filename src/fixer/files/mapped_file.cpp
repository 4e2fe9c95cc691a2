#include "fixer/files/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace nuvra::fixer {

Result<MappedFile> MappedFile::map(int fd, const std::string& description) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(format("stat %s: %s", description.c_str(), std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return fail(format("%s is not a regular file", description.c_str()));
    if (st.st_size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return fail(format("mmap %s: %s", description.c_str(), std::strerror(errno)));
    return MappedFile(data, static_cast<std::size_t>(st.st_size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
}

MappedFile::~MappedFile() {
    if (m_data) ::munmap(m_data, m_size);
}

} // namespace nuvra::fixer
