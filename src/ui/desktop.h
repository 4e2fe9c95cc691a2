#pragma once

class QApplication;

namespace nuvra::ui {

// Name, version, identifier and icon of the application, as registered at start.
void registerApplicationMetadata(QApplication& application);

// Creates the application and its main window and runs the interface loop until the window is
// closed. Returns the process exit status.
int runDesktop(int argc, char** argv);

} // namespace nuvra::ui
