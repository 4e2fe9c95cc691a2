#pragma once
// Paths are UTF-8 text everywhere in the program. These convert them to and from the standard
// library's path type, whose narrow form on Windows would be the ANSI code page, and to the
// wide form every Windows system call takes.

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvra::platform {

// The path that the UTF-8 text `utf8` names.
std::filesystem::path toPath(std::string_view utf8);
// The UTF-8 text of `path`.
std::string pathText(const std::filesystem::path& path);

#ifdef _WIN32
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);
// `utf8` as a wide path for a Win32 call: made absolute and given the \\?\ prefix when it is
// too long for the classic limit of 260 characters, so that long paths work where the system
// allows them.
std::wstring systemPath(std::string_view utf8);
#endif

} // namespace nuvra::platform
