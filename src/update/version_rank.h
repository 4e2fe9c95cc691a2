#pragma once
// Version texts as published by releases ("v1.4.0", "1.4", "v1.3.1-dev", "2.0.0-rc.1+build.7")
// and their ranking: numeric segments compared as numbers (a missing segment counts as 0), a
// pre-release ranks below its release and pre-releases compare by Semantic Versioning 2.0.0,
// build metadata is ignored.

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace nuvra::update {

struct Version {
    // Numeric segments as digit texts without leading zeros ("0" for zero), so that segments of
    // any length compare without overflow.
    std::vector<std::string> segments;
    // Dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> preRelease;
};

// Parses a version text; anything that is not a version is an error.
Result<Version> parseVersion(std::string_view text);

// Negative, zero or positive as `a` ranks below, equal to or above `b`.
int compareVersions(const Version& a, const Version& b);

} // namespace nuvra::update
