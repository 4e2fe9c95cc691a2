#pragma once
// Per-user folders of the platform: where the program keeps its own data (the diagnostic log).

#include <filesystem>
#include <functional>

namespace nuvra::util {

// Reads an environment value; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// The per-user application-data folder: %AppData% on Windows; elsewhere $XDG_DATA_HOME (when
// absolute), else $HOME/.local/share; when none can be determined, the system temporary folder.
std::filesystem::path userDataFolder();
// The same decision with the environment and the temporary folder given (for tests).
std::filesystem::path userDataFolder(const EnvLookup& env, const std::filesystem::path& tempFolder);

// The system temporary folder ($TMPDIR and friends, else /tmp).
std::filesystem::path systemTempFolder();

// Creates `folder` and its missing parents with permission bits `mode` (umask applies).
// Returns false when the folder does not exist afterwards.
bool makeDirectories(const std::filesystem::path& folder, unsigned mode);

} // namespace nuvra::util
