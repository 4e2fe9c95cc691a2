/*
 * Maps a regular file's bytes through mmap or a Windows file mapping and unmaps them when the
 * owning object goes. A null pointer with size 0 stands for both an empty file and a moved-from
 * object, and the destructor skips it.
 */
#include "fixer/files/mapped_file.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace nuvra::fixer {

Result<MappedFile> MappedFile::map(int fd, const std::string& description) {
    platform::FileStatus status;
    if (platform::statDescriptor(fd, status) != 0)
        return fail(format("stat %s: %s", description.c_str(), std::strerror(errno)));
    if (status.kind != platform::FileStatus::Kind::Regular)
        return fail(format("%s is not a regular file", description.c_str()));
    // Both systems refuse to map a file of zero bytes, so an empty one is answered before the
    // mapping calls.
    if (status.size == 0) return MappedFile(nullptr, 0);
    const auto size = static_cast<std::size_t>(status.size);
#ifdef _WIN32
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return fail(format("CreateFileMapping %s: error %lu", description.c_str(), ::GetLastError()));
    // The view keeps the mapping alive; its handle is not needed any more.
    void* data = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
    // Read before CloseHandle, which may overwrite the error code.
    const DWORD error = ::GetLastError();
    ::CloseHandle(mapping);
    if (data == nullptr)
        return fail(format("MapViewOfFile %s: error %lu", description.c_str(), error));
#else
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // mmap reports failure with MAP_FAILED, which is not null.
    if (data == MAP_FAILED)
        return fail(format("mmap %s: %s", description.c_str(), std::strerror(errno)));
#endif
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    // Without this, both objects would unmap the same range.
    other.m_data = nullptr;
    other.m_size = 0;
}

MappedFile::~MappedFile() {
    if (!m_data) return;
#ifdef _WIN32
    ::UnmapViewOfFile(m_data);
#else
    ::munmap(m_data, m_size);
#endif
}

} // namespace nuvra::fixer
