// Program entry: diagnostic log first, then the command line; without command-line work the
// single-instance lock and the desktop window, loaded from its own module only then.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include "batch/worker_role.h"
#else
#include <pthread.h>
#endif

#include "cli/cli.h"
#include "osutil/arguments.h"
#include "osutil/display.h"
#include "osutil/desktop_module.h"
#include "osutil/single_instance.h"
#include "osutil/standard_streams.h"
#include "util/diag_log.h"
#include "util/version.h"

int main(int argc, char** argv) {
    // Arguments as UTF-8 text (on Windows read as wide characters), with a stable argv for them.
    std::vector<std::string> args = nuvra::osutil::utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& arg : args) utf8Argv.push_back(arg.data());
    utf8Argv.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = utf8Argv.data();

    // A reader that went away must not kill a conversion: writes to a closed pipe fail instead.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    nuvra::osutil::ensureStandardStreams();
#ifdef _WIN32
    // A folder run's worker process: one file, its report on standard output, no log set-up of
    // its own beyond what the conversion writes.
    if (argc > 1 && args[1] == "--batch-worker") {
        nuvra::util::InitGlobalLogger();
        return nuvra::batch::workerRoleMain(argc, argv);
    }
    nuvra::util::InitGlobalLogger();
#else
    {
        // Threads that the logger starts never take SIGINT or SIGTERM: those stay with the main
        // thread, where a folder run reads them from a descriptor while it blocks them.
        sigset_t interrupts, previous;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
        nuvra::util::InitGlobalLogger();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
#endif
    // With command-line work ParseAndRun ends the process with its own exit status.
    if (nuvra::cli::ParseAndRun(argc, argv)) return 0;
#ifdef NUVRA_HAVE_UI
    if (!nuvra::osutil::hasUsableDisplay()) {
        std::fputs("Nessun display disponibile per la finestra di Nuvra PDF Fix: per convertire da "
                   "riga di comando usare -i <file.pdf> (vedere --help).\n",
                   stderr);
        return 1;
    }
#else
    std::fputs("Questa versione di Nuvra PDF Fix non ha la finestra: per convertire usare "
               "-i <file.pdf> (vedere --help).\n",
               stderr);
    return 1;
#endif
    nuvra::osutil::EnsureSingleInstance();
    diagLog("Avvio Nuvra PDF Fixer WASM/Desktop - Versione:", nuvra::AppVersion);
#ifdef NUVRA_HAVE_UI
    return nuvra::osutil::runDesktopModule(argc, argv);
#else
    return 0;
#endif
}
