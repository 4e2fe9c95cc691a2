/*
 * Holds what the POSIX and Windows supervisors share: when a worker ends without a valid report,
 * their reap step calls the cleanup here, then takes one of these ready-worded reports unless the
 * run was interrupted.
 */
#include "batch/supervisor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/paths.h"

namespace nuvra::batch {
namespace {

std::string secondsText(double seconds) {
    char text[32];
    // %g drops trailing zeros: 600.0 reads "600", 0.5 stays "0.5".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

void removeWorkerLeftovers(const std::string& output, int pid) {
    namespace fs = std::filesystem;
    const fs::path out = platform::toPath(output);
    const std::string name = platform::pathText(out.filename());
    // For a.pdf and pid 42 the prefix is ".a.pdf.42-"; the closing dash keeps pid 421, perhaps
    // still running, from matching.
    const std::string engineTemp = "." + name + "." + std::to_string(pid) + "-";
    const std::string receiptTemp = name + ".receipt.json.tmp-" + std::to_string(pid) + "-";
    std::error_code ec;
    // A folder that cannot be read sets ec, which ends the loop instead of throwing.
    for (auto it = fs::directory_iterator(out.parent_path(), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = platform::pathText(it->path().filename());
        if ((entry.starts_with(engineTemp) && entry.ends_with(".tmp")) ||
            entry.starts_with(receiptTemp)) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

WorkerReport timedOutReport(const WorkerLimits& limits) {
    WorkerReport report;
    report.outcome = Outcome::Timeout;
    report.message =
        "Tempo massimo di conversione superato (" + secondsText(limits.timeoutSeconds) + " s)";
    return report;
}

WorkerReport outOfMemoryReport(const WorkerLimits& limits) {
    WorkerReport report;
    report.outcome = Outcome::OutOfMemory;
    report.message = "Memoria massima superata (" + std::to_string(limits.maxMemoryMB) + " MB)";
    return report;
}

WorkerReport crashedReport(const std::string& how) {
    WorkerReport report;
    report.outcome = Outcome::Crashed;
    report.message = "Il processo di conversione è terminato " + how;
    return report;
}

// Zero jobs becomes one: with no slot, run() would start nothing and loop forever while files
// remain.
Supervisor::Supervisor(unsigned jobs, WorkerLimits limits, ConversionChoices choices)
    : m_jobs(std::max(1u, jobs)), m_limits(limits), m_choices(std::move(choices)) {}

} // namespace nuvra::batch
