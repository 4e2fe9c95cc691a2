// Entry point of the desktop module (libnuvra_desktop.so), opened by the executable only when
// the window starts.

#include "ui/desktop.h"

extern "C" __attribute__((visibility("default"))) int nuvra_run_desktop(int argc, char** argv) {
    return nuvra::ui::runDesktop(argc, argv);
}
