/*
 * Converts path text between UTF-8 and the form the platform uses natively. On Windows toPath and
 * systemPath go through wideText and pathText returns through utf8Text; elsewhere the text passes
 * through unchanged.
 */
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nuvra::platform {

#ifdef _WIN32

std::wstring wideText(std::string_view utf8) {
    // A length of 0 is an error to MultiByteToWideChar, so empty text is answered here.
    if (utf8.empty()) return {};
    // Without a buffer the call only returns the size needed. The length is passed explicitly, so
    // no terminator is counted.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              size);
    return wide;
}

std::string utf8Text(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                              size, nullptr, nullptr);
    return text;
}

std::wstring systemPath(std::string_view utf8) {
    std::wstring wide = wideText(utf8);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() < 248 || wide.starts_with(L"\\\\?\\")) return wide;
    // Long: the \\?\ form is taken as it is by the system, so it must be absolute and clean.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    // This size includes the terminator, the second call's result does not: a full path of 300
    // characters gives 301, then 300, and the resize drops the spare one.
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) return wide;
    full.resize(written);
    // \\server\share\x becomes \\?\UNC\server\share\x, so the two leading backslashes are cut
    // first.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share
    return L"\\\\?\\" + full;
}

std::filesystem::path toPath(std::string_view utf8) { return std::filesystem::path(wideText(utf8)); }

std::string pathText(const std::filesystem::path& path) { return utf8Text(path.native()); }

#else

std::filesystem::path toPath(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string pathText(const std::filesystem::path& path) { return path.native(); }

#endif

} // namespace nuvra::platform
