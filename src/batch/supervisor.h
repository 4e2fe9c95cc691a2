#pragma once
// Runs conversions in worker processes, at most `jobs` at once: each worker dies with the
// supervisor and is held to a memory limit and a time limit. A crash, a hang or a memory blow-up
// ends that worker only and becomes its file's outcome. An interruption stops the start of new
// files, gives the running ones a few seconds, then ends them; their partial outputs are removed.
//
// On POSIX systems (supervisor_posix.cpp) a worker is forked from this program, sits in a process
// group of its own and is held to an address-space limit; SIGINT and SIGTERM interrupt. On Windows
// (supervisor_windows.cpp) a worker is this same executable started in its worker role
// (worker_role.h), alone in a job object that limits its committed memory and is ended with the
// supervisor; Ctrl-C, Ctrl-Break and closing the console interrupt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "batch/worker.h"

namespace nuvra::batch {

struct WorkerLimits {
    double timeoutSeconds = 600;
    unsigned long long maxMemoryMB = 4096;
    std::chrono::milliseconds grace{5000}; // after an interruption, before running files end
};

struct Task {
    std::string input;
    std::string output;
};

// How one worker ended, as the supervisor saw it.
struct WorkerResult {
    WorkerReport report;
    double seconds = 0;
    std::uint64_t peakMemoryKB = 0;
};

class Supervisor {
public:
    Supervisor(unsigned jobs, WorkerLimits limits, ConversionChoices choices);

    // Converts tasks 0..count-1 in order (`taskAt` builds each one when its turn comes) and calls
    // `finished(index, result)` on this process for each file that ended on its own, was timed
    // out or crashed; files ended by an interruption are not reported. `tick` is called a few
    // times a second. Returns false when an interruption stopped the run.
    bool run(std::size_t count, const std::function<Task(std::size_t)>& taskAt,
             const std::function<void(std::size_t, const WorkerResult&)>& finished,
             const std::function<void()>& tick);

private:
    unsigned m_jobs;
    WorkerLimits m_limits;
    ConversionChoices m_choices;
};

// Removes the temporary files that a worker with process id `pid` left beside `output`.
void removeWorkerLeftovers(const std::string& output, int pid);

// The reports of a worker that ended without sending its own, as both supervisors word them.
WorkerReport timedOutReport(const WorkerLimits& limits);
WorkerReport outOfMemoryReport(const WorkerLimits& limits);
// `how`: how the process ended ("con il segnale SIGSEGV", ...).
WorkerReport crashedReport(const std::string& how);

} // namespace nuvra::batch
