#pragma once
// The command-line arguments as UTF-8 text. On Windows they are read as wide characters
// (GetCommandLineW), so names with accents survive whatever the ANSI code page is.

#include <string>
#include <vector>

namespace nuvra::osutil {

// The arguments, program name first; elsewhere than Windows, `argv` as given.
std::vector<std::string> utf8Arguments(int argc, char** argv);

} // namespace nuvra::osutil
