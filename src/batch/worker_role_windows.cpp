// The worker role on Windows: one file's conversion in a process of its own, started by the
// supervisor (supervisor_windows.cpp) in a job object that limits its memory.

#include "batch/worker_role.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <windows.h>

namespace nuvra::batch {
namespace {

[[noreturn]] void outOfMemory() { std::_Exit(kOutOfMemoryStatus); }

// Ctrl-C and Ctrl-Break reach every process of the console: they are the supervisor's to handle,
// and it ends this worker when the run stops. Closing the console ends the process as usual.
BOOL WINAPI ignoreInterrupts(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Writes all of `text` to `handle`.
bool writeAll(HANDLE handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const auto step = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        if (!::WriteFile(handle, text.data() + done, step, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

int workerRoleMain(int argc, char** argv) {
    // A fault ends the process with its status for the supervisor, never with a dialog that
    // would keep it waiting until the time limit.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(ignoreInterrupts, TRUE);

    const auto request = parseWorkerArguments(std::vector<std::string>(argv, argv + argc));
    if (!request) {
        std::fputs("restor: argomenti non validi per il processo di conversione\n", stderr);
        return 2;
    }

    // Standard output is the supervisor's report pipe. The report keeps a handle of its own;
    // whatever else writes to standard output (the diagnostic log) goes to NUL instead.
    std::fflush(stdout);
    HANDLE report = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                           ::GetCurrentProcess(), &report, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return 1;
    if (const int nul = ::_wopen(L"NUL", _O_WRONLY | _O_BINARY); nul >= 0) {
        ::_dup2(nul, 1);
        ::_close(nul);
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    }

    std::set_new_handler(outOfMemory);
    const std::string line =
        reportLine(convertOne(request->task.input, request->task.output, request->choices));
    const bool sent = writeAll(report, line);
    ::CloseHandle(report);
    return sent ? 0 : 1;
}

} // namespace nuvra::batch
