#pragma once
// Whether the desktop window can be shown at all, told from the environment before the GUI
// toolkit starts (which would abort the process without a display).

namespace nuvra::osutil {

// On Linux: true when the toolkit's platform (QT_QPA_PLATFORM, up to any ':' options) names one
// that needs no display server (offscreen, minimal, vnc, ...), or when the display server its
// platform needs is named (DISPLAY for xcb, WAYLAND_DISPLAY for wayland, either when no platform
// is set). Elsewhere always true.
bool hasUsableDisplay();

} // namespace nuvra::osutil
