// Linux (the POSIX build): each worker is forked from this program, sits in a process group of
// its own, dies with the supervisor (PR_SET_PDEATHSIG) and is held to an address-space limit;
// SIGINT and SIGTERM are read from a signalfd between two steps of the loop.

#include "batch/supervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nuvra::batch {
namespace {

using Clock = std::chrono::steady_clock;

struct Running {
    pid_t pid = -1;
    int fd = -1; // read end of the worker's report pipe
    std::size_t index = 0;
    std::string output;
    Clock::time_point start;
    std::string received;
    bool timedOut = false;
    bool interrupted = false;
    bool eof = false;
};

// SIGINT and SIGTERM are taken out of normal delivery while the supervisor runs and read from a
// descriptor instead, so that the loop sees them between two steps; the former mask comes back
// at the end.
class SignalReader {
public:
    SignalReader() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, &m_previous);
        m_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~SignalReader() {
        if (m_fd >= 0) ::close(m_fd);
        sigprocmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

    int fd() const { return m_fd; }
    // How many signals arrived since the last call.
    int drain() {
        int count = 0;
        signalfd_siginfo info;
        while (m_fd >= 0 && ::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            ++count;
        return count;
    }

private:
    int m_fd = -1;
    sigset_t m_previous;
};

[[noreturn]] void outOfMemory() { _exit(kOutOfMemoryStatus); }

// The worker's side: detach from the terminal's signals, follow the supervisor in death, apply
// the limits, convert, report, and leave without running the supervisor's exit handlers.
[[noreturn]] void workerMain(int reportFd, pid_t supervisor, const Task& task,
                             const ConversionChoices& choices, const WorkerLimits& limits) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) _exit(1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC); devnull >= 0) {
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::close(devnull);
    }
    if (limits.maxMemoryMB > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.maxMemoryMB) << 20;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    std::set_new_handler(outOfMemory);
#ifdef __GLIBC__
    // As in a single-file run: large blocks are reused from the heap instead of mapped one by one.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    const std::string line = reportLine(convertOne(task.input, task.output, choices));
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(reportFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        done += static_cast<std::size_t>(n);
    }
    _exit(0);
}

std::string signalName(int sig) {
    const char* name = sigabbrev_np(sig);
    return name ? std::string("SIG") + name : std::to_string(sig);
}

} // namespace

bool Supervisor::run(std::size_t count, const std::function<Task(std::size_t)>& taskAt,
                     const std::function<void(std::size_t, const WorkerResult&)>& finished,
                     const std::function<void()>& tick) {
    SignalReader signals;
    std::vector<Running> running;
    // Results wait here until the freed slots have new workers: recording a file (a disk sync)
    // then overlaps with the next conversions instead of delaying them.
    std::vector<std::pair<std::size_t, WorkerResult>> ended;
    std::size_t next = 0;
    bool stopping = false;
    Clock::time_point graceEnd;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_limits.timeoutSeconds));
    const pid_t self = ::getpid();

    auto endWorker = [](Running& r) { ::kill(-r.pid, SIGKILL); ::kill(r.pid, SIGKILL); };

    auto startOne = [&](std::size_t index) {
        Task task = taskAt(index);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            WorkerResult result;
            result.report.message = std::string("Impossibile avviare la conversione: pipe: ") +
                                    std::strerror(errno);
            ended.emplace_back(index, std::move(result));
            return;
        }
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            for (const Running& r : running) ::close(r.fd);
            if (signals.fd() >= 0) ::close(signals.fd());
            workerMain(fds[1], self, task, m_choices, m_limits);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            WorkerResult result;
            result.report.message = std::string("Impossibile avviare la conversione: fork: ") +
                                    std::strerror(errno);
            ended.emplace_back(index, std::move(result));
            return;
        }
        ::setpgid(pid, pid); // also done by the worker; whichever runs first wins the race
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        Running r;
        r.pid = pid;
        r.fd = fds[0];
        r.index = index;
        r.output = std::move(task.output);
        r.start = Clock::now();
        running.push_back(std::move(r));
    };

    auto reap = [&](Running& r) {
        int status = 0;
        rusage usage{};
        while (::wait4(r.pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        ::close(r.fd);
        WorkerResult result;
        result.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
        result.peakMemoryKB = static_cast<std::uint64_t>(usage.ru_maxrss);
        const bool reported = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                              parseReportLine(r.received, result.report);
        if (!reported) removeWorkerLeftovers(r.output, r.pid);
        if (r.interrupted && !reported) return; // the next run converts it
        if (reported) {
        } else if (r.timedOut) {
            result.report = timedOutReport(m_limits);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus) {
            result.report = outOfMemoryReport(m_limits);
        } else {
            result.report = crashedReport(
                WIFSIGNALED(status)
                    ? "con il segnale " + signalName(WTERMSIG(status))
                    : "senza esito (stato " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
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

        std::vector<pollfd> fds;
        fds.push_back({signals.fd(), POLLIN, 0});
        for (const Running& r : running) fds.push_back({r.fd, POLLIN, 0});
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        const int ready = ::poll(fds.data(), fds.size(),
                                 static_cast<int>(std::max<long long>(0, waitMs.count()) + 1));
        if (ready < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            const int arrived = signals.drain();
            if (arrived > 0 && !stopping) {
                stopping = true;
                graceEnd = Clock::now() + m_limits.grace;
            } else if (arrived > 0) {
                graceEnd = Clock::now(); // asked twice: end the running files at once
            }
        }
        for (std::size_t k = 0; k < running.size(); ++k) {
            if (!(fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Running& r = running[k];
            char buffer[4096];
            for (;;) {
                ssize_t n = ::read(r.fd, buffer, sizeof buffer);
                if (n > 0) {
                    if (r.received.size() < (1 << 20)) r.received.append(buffer, n);
                    continue;
                }
                if (n == 0) r.eof = true;
                else if (errno == EINTR) continue;
                break;
            }
        }

        const auto after = Clock::now();
        for (Running& r : running) {
            if (r.eof) continue;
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
            if (running[k].eof) {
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
