#pragma once
// The command line of folder and list runs: `-i FOLDER`, `--list FILE|-` and `--summary OUT`
// with their own options (-j, --timeout, --max-memory, --force, --retry-failed, --shard). Anything
// else stays with the single-file command line, unchanged.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace nuvra::cli {

// The exit status of a folder, list or summary run; nothing when the arguments ask for none
// (a single-file run, or arguments the single-file command line must judge).
std::optional<int> runBatchCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

// Processors this process may run on (a Slurm allocation or a container limit counts).
unsigned availableProcessors();

} // namespace nuvra::cli
