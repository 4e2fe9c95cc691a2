#pragma once
// Runs conversions in worker processes, at most `jobs` at once: each worker is forked from this
// program, sits in a process group of its own, dies with the supervisor, and is held to an
// address-space limit and a time limit. A crash, a hang or a memory blow-up ends that worker
// only and becomes its file's outcome. SIGINT and SIGTERM stop the start of new files, give the
// running ones a few seconds, then end them; their partial outputs are removed.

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
    // times a second. Returns false when SIGINT or SIGTERM interrupted the run.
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

} // namespace nuvra::batch
