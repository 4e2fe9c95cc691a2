#pragma once
// Programs of the Linux system that some tests check outputs with when they are installed:
// poppler's renderer and font lister, ImageMagick, Ghostscript, qpdf, the Java validator behind
// tests/pdfa. The Windows build of the tests runs none of them: there every tool is missing, and
// the checks that need one are left out as they are on a Linux system without it.

#include <string>

namespace nuvra::testing {

// True when `name` is a program on PATH (never on Windows).
bool haveTool(const std::string& name);

// Runs `command` with /bin/sh; its exit status, -1 when it did not exit (always on Windows).
int shell(const std::string& command);

} // namespace nuvra::testing
