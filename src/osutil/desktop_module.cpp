#include "osutil/desktop_module.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/library.h"
#include "platform/paths.h"
#include "util/diag_log.h"

namespace nuvra::osutil {
namespace {

// The folder of the running executable (empty when it cannot be told).
std::filesystem::path executableFolder() {
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    const DWORD size = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (size == 0 || size >= self.size()) return {};
    self.resize(size);
    return std::filesystem::path(self).parent_path();
#else
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
#endif
}

} // namespace

int runDesktopModule(int argc, char** argv) {
    const std::filesystem::path folder = executableFolder();
    const std::string path =
        folder.empty() ? kDesktopModuleName : platform::pathText(folder / kDesktopModuleName);
    // The module resolves the engine, the logger and the other shared pieces against the
    // executable's own copies (exported for it), so there is one diagnostic log per process.
    // It stays loaded until the process ends: Qt registers exit-time handlers in it.
    std::string why;
    void* module = platform::openLibrary(path, why);
    if (module == nullptr) {
        diagLogf("desktop front end unavailable: %s", why.c_str());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(platform::librarySymbol(module, kDesktopEntryName));
    if (entry == nullptr) {
        diagLogf("desktop front end unavailable: %s has no %s", path.c_str(), kDesktopEntryName);
        return 1;
    }
    return entry(argc, argv);
}

} // namespace nuvra::osutil
