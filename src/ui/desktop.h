#pragma once

namespace nuvra::ui {

// Creates the application and its main window and runs the interface loop until the window is
// closed. Returns the process exit status.
int runDesktop(int argc, char **argv);

} // namespace nuvra::ui
