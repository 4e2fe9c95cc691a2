#include "ui/desktop.h"

// Placeholder until the desktop window lands: a desktop start ends at once.
namespace nuvra::ui {
int runDesktop(int, char**) { return 0; }
} // namespace nuvra::ui
