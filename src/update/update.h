#pragma once
// Update check against the published version document.

#include <string>

namespace nuvra::update {

struct UpdateCheck {
    std::string Latest;      // version text of the newest release
    std::string DownloadURL; // where it can be downloaded
    std::string Notes;       // release notes (read, not shown)
    bool Available = false;  // true only when Latest ranks above AppVersion; else ignore the texts
};

// Fetches the version document at the built-in address (3-second limit). Never fails loudly:
// every problem gives Available == false.
UpdateCheck CheckUpdate();
// The same against another address (tests, or a build-time override).
UpdateCheck CheckUpdate(const std::string& url);

} // namespace nuvra::update
