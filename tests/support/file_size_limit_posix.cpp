/*
 * Runs a function in a forked child under a file size limit and brings its text back through a
 * pipe, which the limit does not affect.
 */
#include "support/file_size_limit.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nuvra::testing {

std::string runWithFileSizeLimit(std::size_t bytes, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "<child failed>";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string result = body();
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    // Reading comes before waitpid: a child whose text overfills the pipe would block in write
    // while the parent waited for it. The loop ends when the child's end of the pipe closes.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<child failed>";
    return result;
}

} // namespace nuvra::testing
