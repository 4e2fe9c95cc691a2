/*
 * Runs shell commands for tests and looks up whether a program is installed.
 */
#include "support/tools.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace nuvra::testing {

bool haveTool(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    return shell("command -v " + name + " >/dev/null 2>&1") == 0;
#endif
}

int shell(const std::string& command) {
#ifdef _WIN32
    (void)command;
    return -1;
#else
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself; a command killed by a signal
    // has no code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace nuvra::testing
