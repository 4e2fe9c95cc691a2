#pragma once

namespace nuvra {
// The program's built-in version text, shown at start-up and compared by the update check.
inline constexpr const char* AppVersion = "v1.3.1-dev";
} // namespace nuvra
