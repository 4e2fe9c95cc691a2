// Windows: each worker is this same executable started in its worker role (worker_role.h), alone
// in a job object that holds its committed memory to --max-memory and ends it when the supervisor
// closes the job's only handle, on purpose or by dying. Its report comes back through an
// anonymous pipe that a thread of the supervisor reads; Ctrl-C, Ctrl-Break and closing the
// console interrupt the run through the console's control handler.

#include "batch/supervisor.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch/worker_role.h"
#include "platform/paths.h"

namespace nuvra::batch {
namespace {

using Clock = std::chrono::steady_clock;

// The exit status of a worker that the supervisor ends (time limit, interruption): neither 0,
// with which a complete report counts, nor the out-of-memory status.
constexpr UINT kEndedBySupervisor = 1;

// The system's own allocation failures, met by a worker whose job's memory limit keeps it from
// starting or from growing its stack: the same outcome as kOutOfMemoryStatus.
constexpr DWORD kStatusNoMemory = 0xC0000017;
constexpr DWORD kStatusCommitmentLimit = 0xC000012D;

// A kernel handle closed when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// "Call: the system's text (errore N)".
std::string systemError(const char* call, DWORD error) {
    std::string message = std::string(call) + ": ";
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (size > 0 && text) {
        std::wstring_view words(text, size);
        while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                                  words.back() == L' ' || words.back() == L'.'))
            words.remove_suffix(1);
        message += platform::utf8Text(words) + " ";
    }
    if (text) ::LocalFree(text);
    return message + "(errore " + std::to_string(error) + ")";
}

// How a worker that sent no report ended, after "Il processo di conversione è terminato ": an
// exception status (0xC...) by its value and, for the usual ones, its name.
std::string endedHow(DWORD code) {
    if (code < 0xC0000000) return "senza esito (stato " + std::to_string(code) + ")";
    static constexpr struct {
        DWORD code;
        const char* name;
    } kNames[] = {{0xC0000005, "STATUS_ACCESS_VIOLATION"},
                  {0xC000001D, "STATUS_ILLEGAL_INSTRUCTION"},
                  {0xC0000094, "STATUS_INTEGER_DIVIDE_BY_ZERO"},
                  {0xC00000FD, "STATUS_STACK_OVERFLOW"},
                  {0xC000013A, "STATUS_CONTROL_C_EXIT"},
                  {0xC0000142, "STATUS_DLL_INIT_FAILED"},
                  {0xC0000374, "STATUS_HEAP_CORRUPTION"},
                  {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"}};
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    std::string how = std::string("con lo stato ") + hex;
    for (const auto& known : kNames)
        if (known.code == code) how += std::string(" (") + known.name + ")";
    return how;
}

// The console's control handler runs on a thread of the system's and gets no context, so what it
// tells the supervisor lives for the whole process: made at first use and never freed, since a
// handler may still be running when a run ends.
struct ConsoleInterrupts {
    HANDLE arrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set with each interruption
    HANDLE runEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); // set when a run ends
    std::atomic<int> count{0};
};

ConsoleInterrupts& consoleInterrupts() {
    static ConsoleInterrupts state;
    return state;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    ConsoleInterrupts& state = consoleInterrupts();
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        state.count.fetch_add(1);
        ::SetEvent(state.arrived);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process when this returns, or a few seconds later in any case:
        // ask for an end at once, and hold on while the run ends its workers and removes their
        // partial outputs.
        state.count.fetch_add(2);
        ::SetEvent(state.arrived);
        ::WaitForSingleObject(state.runEnded, INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

// The interruptions of one run, taken from the console while it lasts.
class InterruptReader {
public:
    InterruptReader() : m_state(consoleInterrupts()) {
        ::ResetEvent(m_state.runEnded);
        ::ResetEvent(m_state.arrived);
        m_state.count.store(0);
        m_installed = ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }
    ~InterruptReader() {
        if (m_installed) ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
        ::SetEvent(m_state.runEnded);
    }
    InterruptReader(const InterruptReader&) = delete;
    InterruptReader& operator=(const InterruptReader&) = delete;

    // Set while interruptions wait to be drained.
    HANDLE event() const { return m_state.arrived; }
    // How many interruptions arrived since the last call (a closing console counts as two).
    int drain() {
        ::ResetEvent(m_state.arrived);
        return m_state.count.exchange(0);
    }

private:
    ConsoleInterrupts& m_state;
    bool m_installed = false;
};

// What a worker wrote on its standard output, filled by the thread that reads its pipe.
struct PipeReading {
    std::string received;
    std::atomic<bool> ended{false};
};

// Reads the worker's pipe until every write end is closed (the worker has ended, or is ending),
// then says so through `wake`.
void readReport(OwnedHandle pipe, PipeReading* into, HANDLE wake) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe.get(), buffer, sizeof buffer, &n, nullptr))
        if (into->received.size() < (1u << 20)) into->received.append(buffer, n);
    into->ended.store(true);
    ::SetEvent(wake);
}

struct Running {
    OwnedHandle process;
    OwnedHandle job; // the only handle of the worker's job
    DWORD pid = 0;
    std::unique_ptr<PipeReading> pipe;
    std::thread reader;
    std::size_t index = 0;
    std::string output;
    Clock::time_point start;
    bool timedOut = false;
    bool interrupted = false;
    bool done = false; // its pipe ended and its process ended

    Running() = default;
    Running(Running&&) noexcept = default;
    Running& operator=(Running&&) noexcept = default;
    ~Running() {
        // On any way out of the run, the worker ends and its reader with it.
        if (reader.joinable()) {
            ::TerminateJobObject(job.get(), kEndedBySupervisor);
            reader.join();
        }
    }
};

// The worker's three standard handles, the only ones it inherits, as a process attribute.
class InheritedHandles {
public:
    explicit InheritedHandles(std::span<HANDLE> handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_buffer = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        m_list = list;
        m_ready = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                              handles.data(), handles.size_bytes(), nullptr,
                                              nullptr);
    }
    ~InheritedHandles() {
        if (m_list) ::DeleteProcThreadAttributeList(m_list);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_ready ? m_list : nullptr; }

private:
    std::unique_ptr<std::byte[]> m_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    bool m_ready = false;
};

// The path of this executable.
std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    while (path.size() <= 32768) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
    return {};
}

// An inheritable duplicate of `handle`, for a child's standard handle.
OwnedHandle inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return {};
    return OwnedHandle(copy);
}

OwnedHandle openNul(DWORD access, SECURITY_ATTRIBUTES* inheritable) {
    return OwnedHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     inheritable, OPEN_EXISTING, 0, nullptr));
}

// Starts the worker of `task`, suspended until it sits in its job; a thread reads its report.
Result<Running> startWorker(const std::wstring& program, const Task& task,
                            const ConversionChoices& choices, const WorkerLimits& limits,
                            HANDLE wake) {
    std::wstring commandLine =
        platform::wideText(workerCommandLine(platform::utf8Text(program), task, choices));
    if (commandLine.size() >= 32767) return fail("percorsi troppo lunghi per la riga di comando");

    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail(systemError("CreateJobObject", ::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    // No error dialog in the job: an unhandled exception ends the worker with its status.
    limit.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.maxMemoryMB > 0) {
        limit.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = static_cast<SIZE_T>(limits.maxMemoryMB) << 20;
    }
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limit,
                                   sizeof limit))
        return fail(systemError("SetInformationJobObject", ::GetLastError()));

    // The report pipe: only its write end is inheritable.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return fail(systemError("CreatePipe", ::GetLastError()));
    OwnedHandle reportRead(readEnd), reportWrite(writeEnd);
    if (!::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0))
        return fail(systemError("SetHandleInformation", ::GetLastError()));
    OwnedHandle input = openNul(GENERIC_READ, &inheritable);
    if (!input) return fail(systemError("CreateFile NUL", ::GetLastError()));
    // Standard error stays the supervisor's (a console, a file), NUL when it has none.
    OwnedHandle errors = inheritableCopy(::GetStdHandle(STD_ERROR_HANDLE));
    if (!errors) errors = openNul(GENERIC_WRITE, &inheritable);
    if (!errors) return fail(systemError("CreateFile NUL", ::GetLastError()));

    HANDLE inherited[] = {input.get(), reportWrite.get(), errors.get()};
    InheritedHandles attributes(inherited);
    if (!attributes.list())
        return fail(systemError("UpdateProcThreadAttribute", ::GetLastError()));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = reportWrite.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = attributes.list();

    // A process group of its own keeps the console's Ctrl-C from the worker (the worker role
    // ignores Ctrl-Break as well); suspended until it sits in its job, so that no allocation
    // escapes the limit.
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                              EXTENDED_STARTUPINFO_PRESENT,
                          nullptr, nullptr, &startup.StartupInfo, &info))
        return fail(systemError("CreateProcess", ::GetLastError()));
    OwnedHandle process(info.hProcess), thread(info.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.get(), kEndedBySupervisor);
        return fail(systemError("AssignProcessToJobObject", error));
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateJobObject(job.get(), kEndedBySupervisor);
        return fail(systemError("ResumeThread", error));
    }
    // The worker holds the pipe's write end now; the reader sees its end when the worker ends.
    reportWrite.reset();

    Running r;
    r.pid = info.dwProcessId;
    r.process = std::move(process);
    r.job = std::move(job);
    r.pipe = std::make_unique<PipeReading>();
    try {
        r.reader = std::thread(readReport, std::move(reportRead), r.pipe.get(), wake);
    } catch (const std::system_error& e) {
        ::TerminateJobObject(r.job.get(), kEndedBySupervisor);
        return fail(std::string("thread: ") + e.what());
    }
    return r;
}

// The last line of what a worker wrote (its report comes last).
std::string lastLine(const std::string& text) {
    const auto end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const auto newline = text.find_last_of('\n', end);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

} // namespace

bool Supervisor::run(std::size_t count, const std::function<Task(std::size_t)>& taskAt,
                     const std::function<void(std::size_t, const WorkerResult&)>& finished,
                     const std::function<void()>& tick) {
    InterruptReader interrupts;
    // Set (and reset by the wait) when a worker's pipe has ended. Declared before the workers,
    // whose readers use it until they are joined.
    OwnedHandle pipeEnded(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::string setupError = pipeEnded ? "" : systemError("CreateEvent", ::GetLastError());
    const std::wstring program = programPath();
    if (program.empty() && setupError.empty())
        setupError = systemError("GetModuleFileName", ::GetLastError());
    std::vector<Running> running;
    // Results wait here until the freed slots have new workers: recording a file (a disk sync)
    // then overlaps with the next conversions instead of delaying them.
    std::vector<std::pair<std::size_t, WorkerResult>> ended;
    std::size_t next = 0;
    bool stopping = false;
    Clock::time_point graceEnd;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_limits.timeoutSeconds));

    auto endWorker = [](Running& r) { ::TerminateJobObject(r.job.get(), kEndedBySupervisor); };

    auto startOne = [&](std::size_t index) {
        Task task = taskAt(index);
        Result<Running> started = setupError.empty()
                                      ? startWorker(program, task, m_choices, m_limits,
                                                    pipeEnded.get())
                                      : fail(setupError);
        if (!started) {
            WorkerResult result;
            result.report.message =
                "Impossibile avviare la conversione: " + started.error().message();
            ended.emplace_back(index, std::move(result));
            return;
        }
        started->index = index;
        started->output = std::move(task.output);
        started->start = Clock::now();
        running.push_back(std::move(*started));
    };

    auto reap = [&](Running& r) {
        r.reader.join();
        DWORD code = kEndedBySupervisor;
        ::GetExitCodeProcess(r.process.get(), &code);
        WorkerResult result;
        result.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
        // The job's peak of committed memory: what its limit is held to (the resident peak of
        // POSIX systems has no job-wide counterpart).
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION usage{};
        if (::QueryInformationJobObject(r.job.get(), JobObjectExtendedLimitInformation, &usage,
                                        sizeof usage, nullptr))
            result.peakMemoryKB = usage.PeakProcessMemoryUsed / 1024;
        const bool reported =
            code == 0 && parseReportLine(lastLine(r.pipe->received), result.report);
        if (!reported) removeWorkerLeftovers(r.output, static_cast<int>(r.pid));
        if (r.interrupted && !reported) return; // the next run converts it
        if (reported) {
        } else if (r.timedOut) {
            result.report = timedOutReport(m_limits);
        } else if (code == static_cast<DWORD>(kOutOfMemoryStatus) || code == kStatusNoMemory ||
                   code == kStatusCommitmentLimit) {
            result.report = outOfMemoryReport(m_limits);
        } else {
            result.report = crashedReport(endedHow(code));
        }
        ended.emplace_back(r.index, std::move(result));
    };

    while (true) {
        while (!stopping && running.size() < m_jobs && next < count) startOne(next++);
        for (const auto& [index, result] : ended) finished(index, result);
        ended.clear();
        if (running.empty() && (stopping || next >= count)) break;
        if (running.empty()) continue; // every start failed: try the next files

        const auto now = Clock::now();
        auto wake = now + std::chrono::milliseconds(250);
        for (const Running& r : running)
            if (!r.timedOut && !r.interrupted) wake = std::min(wake, r.start + timeout);
        if (stopping) wake = std::min(wake, graceEnd);

        // An interruption, a pipe's end, or the end of a worker whose pipe has ended (a moment
        // after the pipe, as a rule) ends the wait.
        std::vector<HANDLE> waits = {interrupts.event(), pipeEnded.get()};
        for (const Running& r : running)
            if (r.pipe->ended.load() && waits.size() < MAXIMUM_WAIT_OBJECTS)
                waits.push_back(r.process.get());
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        const auto waitFor = static_cast<DWORD>(std::max<long long>(0, waitMs.count()) + 1);
        if (::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                     waitFor) == WAIT_FAILED)
            ::Sleep(waitFor);

        if (const int arrived = interrupts.drain(); arrived > 0) {
            // A second interruption, or a console that closes, ends the running files at once.
            const bool atOnce = stopping || arrived > 1;
            stopping = true;
            graceEnd = atOnce ? Clock::now() : Clock::now() + m_limits.grace;
        }

        const auto after = Clock::now();
        for (Running& r : running) {
            r.done = r.pipe->ended.load() &&
                     ::WaitForSingleObject(r.process.get(), 0) == WAIT_OBJECT_0;
            if (r.done) continue;
            if (!r.timedOut && !r.interrupted && after >= r.start + timeout) {
                r.timedOut = true;
                endWorker(r);
            }
            if (stopping && after >= graceEnd && !r.interrupted && !r.timedOut) {
                r.interrupted = true;
                endWorker(r);
            }
        }
        for (std::size_t k = 0; k < running.size();) {
            if (running[k].done) {
                Running done = std::move(running[k]);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
                reap(done);
            } else {
                ++k;
            }
        }
        if (tick) tick();
    }
    return !stopping;
}

} // namespace nuvra::batch
