#pragma once

namespace nuvra::cli {

// Runs the command line. Returns false when there is no command-line work (no input option);
// otherwise converts one file and ends the process with status 0, 1 or 2 (never returns).
bool ParseAndRun(int argc, char** argv);

} // namespace nuvra::cli
