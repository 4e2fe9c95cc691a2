/*
 * Opens a shared library by name at run time and looks up symbols in it, through the Win32 loader
 * on Windows and the dl functions elsewhere. The handle openLibrary returns is the one
 * librarySymbol takes.
 */
#include "platform/library.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/paths.h"
#else
#include <dlfcn.h>
#endif

namespace nuvra::platform {

#ifdef _WIN32

void* openLibrary(const std::string& name, std::string& error) {
    HMODULE module = ::LoadLibraryExW(wideText(name).c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                          LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) error = name + ": not found (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* librarySymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

#else

void* openLibrary(const std::string& name, std::string& error) {
    // RTLD_NOW resolves undefined symbols before dlopen returns, so an unmet dependency fails here
    // and not at a later call.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message once read, so it is called once and the result kept.
        const char* why = ::dlerror();
        error = why ? why : name + " not found";
    }
    return library;
}

void* librarySymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

#endif

} // namespace nuvra::platform
