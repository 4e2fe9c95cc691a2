#pragma once
// Programs started by the tests on Windows, which has no fork: CreateProcessW with the standard
// streams sent to files (or to a handle the test gives), variables of the environment added or
// replaced, and a bound on the wait. The Linux tests fork and exec instead.

#ifdef _WIN32

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nuvra::testing {

struct ChildOptions {
    // Working folder; empty: this process's.
    std::filesystem::path folder;
    // Files that receive standard output and error (created or truncated); an empty path leaves
    // the stream without a handle, as a closed descriptor would be.
    std::filesystem::path stdoutFile, stderrFile;
    // When set, standard output goes to this handle (an inheritable HANDLE, e.g. a pipe's end)
    // instead of stdoutFile.
    void* stdoutHandle = nullptr;
    // Variables set in the child on top of this process's environment (UTF-8).
    std::map<std::string, std::string> environment;
};

// The status `timeout` gives a program it had to end, kept for the same messages as on Linux.
constexpr int kTimedOut = 124;

// A started program. Ended (TerminateProcess) and waited for by the destructor if it still runs.
class Child {
public:
    // `program` and `args` are UTF-8; the arguments are quoted as CommandLineToArgvW reads them.
    Child(const std::string& program, const std::vector<std::string>& args,
          const ChildOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // False when CreateProcessW failed; error() says why.
    bool started() const { return m_process != nullptr; }
    const std::string& error() const { return m_error; }
    // Waits for the end and returns the exit status; a program still running after `timeout` is
    // ended and kTimedOut returned.
    int wait(std::chrono::milliseconds timeout = std::chrono::minutes(2));
    // True while the program runs.
    bool running() const;
    void terminate();

private:
    void* m_process = nullptr;
    std::string m_error;
    int m_status = -1;
};

} // namespace nuvra::testing

#endif
