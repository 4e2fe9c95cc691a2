#pragma once
// The desktop front end lives in a shared library of its own, libnuvra_desktop.so beside the
// executable, so that a command-line run never maps the GUI toolkit. It is opened only when the
// window starts.

namespace nuvra::osutil {

// File name of the desktop module, looked up in the executable's own folder.
#ifdef _WIN32
inline constexpr const char* kDesktopModuleName = "nuvra_desktop.dll";
#else
inline constexpr const char* kDesktopModuleName = "libnuvra_desktop.so";
#endif

// Name of the module's entry point: int (int argc, char** argv), the process exit status after
// the window has closed.
inline constexpr const char* kDesktopEntryName = "nuvra_run_desktop";

// Loads the desktop module and runs the window until it is closed; returns its exit status.
// When the module cannot be loaded, logs why and returns 1.
int runDesktopModule(int argc, char** argv);

} // namespace nuvra::osutil
