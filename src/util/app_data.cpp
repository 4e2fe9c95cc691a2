#include "util/app_data.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/paths.h"

namespace nuvra::util {
namespace {

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

} // namespace

std::filesystem::path userDataFolder(const EnvLookup& env, const std::filesystem::path& tempFolder) {
#ifdef _WIN32
    if (const char* appData = env("AppData"); isSet(appData)) return platform::toPath(appData);
#else
    // A relative XDG_DATA_HOME is invalid by the XDG rules and would depend on the working folder.
    if (const char* xdg = env("XDG_DATA_HOME"); isSet(xdg) && std::filesystem::path(xdg).is_absolute())
        return xdg;
    if (const char* home = env("HOME"); isSet(home))
        return std::filesystem::path(home) / ".local" / "share";
#endif
    return tempFolder;
}

std::filesystem::path userDataFolder() {
#ifdef _WIN32
    // The wide environment: a user name with accents is not lost to the ANSI code page.
    if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0')
        return std::filesystem::path(appData);
    return systemTempFolder();
#else
    return userDataFolder([](const char* name) { return std::getenv(name); }, systemTempFolder());
#endif
}

std::filesystem::path systemTempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec || folder.empty()) {
#ifdef _WIN32
        return "C:\\Windows\\Temp";
#else
        return "/tmp";
#endif
    }
    return folder;
}

bool makeDirectories(const std::filesystem::path& folder, unsigned mode) {
    std::error_code ec;
    if (folder.empty()) return false;
    if (std::filesystem::is_directory(folder, ec)) return true;
#ifdef _WIN32
    (void)mode;
    std::filesystem::create_directories(folder, ec);
#else
    // Parents first, each with the requested bits (std::filesystem would use 0777).
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (partial == partial.root_path()) continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) break;
    }
#endif
    return std::filesystem::is_directory(folder, ec);
}

} // namespace nuvra::util
