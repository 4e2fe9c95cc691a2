#pragma once
// The worker role of restor on Windows, where a worker cannot be forked: the supervisor starts
// this same executable as
//
//   restor --batch-worker LEVEL OPTIONS INPUT OUTPUT
//
// (LEVEL b, u or a; OPTIONS the word optionsWord writes). The worker converts INPUT into OUTPUT
// as a worker does on every system, writes its report line (reportLine) on standard output and
// exits with 0, or with kOutOfMemoryStatus when an allocation failed under its memory limit.
// Arguments are UTF-8 text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/supervisor.h"
#include "batch/worker.h"

namespace nuvra::batch {

inline constexpr std::string_view kWorkerRoleArgument = "--batch-worker";

// `argument` quoted so that CommandLineToArgvW, and the C runtime's start-up code that follows
// the same rules, read it back unchanged: bare when it has no blank, tab or quote and is not
// empty; otherwise in quotes, with the backslashes before a quote (and before the closing quote)
// doubled and each quote escaped.
std::string quoteArgument(std::string_view argument);

// The command line (UTF-8) that starts `program` as the worker of `task`.
std::string workerCommandLine(const std::string& program, const Task& task,
                              const ConversionChoices& choices);

struct WorkerRequest {
    Task task;
    ConversionChoices choices;
};

// The request carried by a worker's arguments (`args[0]` the program, `args[1]` the role word);
// nothing when they are not what workerCommandLine writes.
std::optional<WorkerRequest> parseWorkerArguments(const std::vector<std::string>& args);

#ifdef _WIN32
// The worker role: the process's exit status. main() enters it when argv[1] is
// kWorkerRoleArgument.
int workerRoleMain(int argc, char** argv);
#endif

} // namespace nuvra::batch
