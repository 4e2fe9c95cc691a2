#pragma once
// A folder or list run from start to end: the files of the shard, what the journals say is already
// done, the conversions in worker processes, the journal, progress and the summary.

#include <ostream>
#include <string>

#include "batch/batch_options.h"

namespace nuvra::batch {

// Exit status of a batch: every file converted or skipped as done.
constexpr int kExitAllConverted = 0;
// At least one file not converted.
constexpr int kExitSomeNotConverted = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Runs the batch; progress and per-file errors go to `err`, the summary (or, with JSON output,
// one line per file and a summary line) to `out`. Returns the exit status.
int runBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

// Prints the summary merged from every journal of output folder `folder`; 0 when every file's
// latest record says converted, 1 otherwise, 2 when there is no journal.
int printJournalSummary(const std::string& folder, bool json, std::ostream& out,
                        std::ostream& err);

} // namespace nuvra::batch
