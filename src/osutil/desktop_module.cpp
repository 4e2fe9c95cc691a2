#include "osutil/desktop_module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

#include "util/diag_log.h"

namespace nuvra::osutil {
namespace {

// The folder of the running executable (empty when it cannot be told).
std::filesystem::path executableFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

} // namespace

int runDesktopModule(int argc, char** argv) {
    const std::filesystem::path folder = executableFolder();
    const std::string path =
        folder.empty() ? kDesktopModuleName : (folder / kDesktopModuleName).string();
    // The module resolves the engine, the logger and the other shared pieces against the
    // executable's own copies (exported for it), so there is one diagnostic log per process.
    // It stays loaded until the process ends: Qt registers exit-time handlers in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        diagLogf("desktop front end unavailable: %s", why ? why : path.c_str());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(module, kDesktopEntryName));
    if (entry == nullptr) {
        diagLogf("desktop front end unavailable: %s has no %s", path.c_str(), kDesktopEntryName);
        return 1;
    }
    return entry(argc, argv);
}

} // namespace nuvra::osutil
