// Program entry: diagnostic log first, then the command line; without command-line work the
// single-instance lock and the desktop window, loaded from its own module only then.

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "cli/cli.h"
#include "osutil/display.h"
#include "osutil/desktop_module.h"
#include "osutil/single_instance.h"
#include "osutil/standard_streams.h"
#include "util/diag_log.h"
#include "util/version.h"

int main(int argc, char** argv) {
    // A reader that went away must not kill a conversion: writes to a closed pipe fail instead.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    nuvra::osutil::ensureStandardStreams();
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
    // With command-line work ParseAndRun ends the process with its own exit status.
    if (nuvra::cli::ParseAndRun(argc, argv)) return 0;
#ifdef NUVRA_HAVE_UI
    if (!nuvra::osutil::hasUsableDisplay()) {
        std::fputs("Nessun display disponibile per la finestra di Nuvra PDF Fix: per convertire da "
                   "riga di comando usare -i <file.pdf> (vedere --help).\n",
                   stderr);
        return 1;
    }
#endif
    nuvra::osutil::EnsureSingleInstance();
    diagLog("Avvio Nuvra PDF Fixer WASM/Desktop - Versione:", nuvra::AppVersion);
#ifdef NUVRA_HAVE_UI
    return nuvra::osutil::runDesktopModule(argc, argv);
#else
    return 0;
#endif
}
