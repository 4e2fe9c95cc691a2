#pragma once
// Runs code in a child process whose files may not grow past a size limit, as on a full disk:
// writes past the limit fail with EFBIG (the signal that would end the process is ignored).
// POSIX only (fork and setrlimit): file_size_limit_posix.cpp.

#include <cstddef>
#include <functional>
#include <string>

namespace nuvra::testing {

// Forks, sets the limit to `bytes` in the child, runs `body` there and returns the text it
// returned; a child that crashed or hung up yields "<child failed>".
std::string runWithFileSizeLimit(std::size_t bytes, const std::function<std::string()>& body);

} // namespace nuvra::testing
