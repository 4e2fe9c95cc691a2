/*
 * Builds the argument list as UTF-8: on Windows from the process's own wide command line, with the
 * parameters unused unless that split fails, elsewhere by copying argv.
 */
#include "osutil/arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/paths.h"
#endif

namespace nuvra::osutil {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        args.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) args.push_back(platform::utf8Text(wide[i]));
        ::LocalFree(wide);
        return args;
    }
#endif
    // Also reached on Windows when CommandLineToArgvW returns null.
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace nuvra::osutil
