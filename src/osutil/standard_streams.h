#pragma once

namespace nuvra::osutil {

// Opens the null device on any of standard input, output and error that the process was started
// without, so that files opened later never take those numbers (log lines written to standard
// output would otherwise land in them). On Windows: the console shows UTF-8 and standard output and
// error carry bytes unchanged (no LF to CR LF).
void ensureStandardStreams();

} // namespace nuvra::osutil
