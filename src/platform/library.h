#pragma once
// Libraries opened while the program runs (dlopen, LoadLibrary), for what only some runs need.

#include <string>

namespace nuvra::platform {

// Opens the library `name` (a file name: looked up where the system looks; on Windows only in the
// program's own folder and the system folder, never the current one) and keeps it loaded until
// the process ends. Null with `error` set when it cannot be opened.
void* openLibrary(const std::string& name, std::string& error);
// The address of `symbol` in `library`, null when it has none.
void* librarySymbol(void* library, const char* symbol);

} // namespace nuvra::platform
