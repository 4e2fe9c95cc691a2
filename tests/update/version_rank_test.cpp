#include "update/version_rank.h"

#include <gtest/gtest.h>

#include "util/version.h"

namespace nuvra::update {
namespace {

int rank(const char* a, const char* b) {
    auto va = parseVersion(a);
    auto vb = parseVersion(b);
    EXPECT_TRUE(va.has_value()) << a;
    EXPECT_TRUE(vb.has_value()) << b;
    if (!va || !vb)
        return 0;
    int c = compareVersions(*va, *vb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct RankCase {
    const char* a;
    const char* b;
    int expected; // sign of compare(a, b)
};

TEST(VersionRank, RanksPairs) {
    const RankCase cases[] = {
        {"v1.3.1", "v1.3.1-dev", 1}, // release above its pre-release
        {"1.3.0", "v1.3.1-dev", -1}, // older release below a newer pre-release
        {"v1.4", "1.4.0", 0},        // missing segment counts as 0
        {"1", "1.0.0.0", 0},
        {"1.10.0", "1.9.9", 1},         // numbers, not text
        {"1.2.3.1", "1.2.3", 1},        // a fourth segment counts
        {"01.002", "1.2", 0},           // leading zeros do not change the number
        {"v2.0.0+build.7", "2.0.0", 0}, // build metadata ignored
        {"1.0.0-rc.1+a", "1.0.0-rc.1+b", 0},
        {"99999999999999999999.0", "99999999999999999998.9", 1}, // beyond 64 bits
        // Semantic Versioning 2.0.0 pre-release precedence chain.
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0-beta.2", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-1", "1.0.0-a", -1}, // numeric identifier below alphanumeric
        {"1.0.0-Z", "1.0.0-a", -1}, // ASCII order
        {"1.0.0-x-y", "1.0.0-x-y", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rank(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(rank(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(VersionRank, ParsesTheBuiltInVersion) {
    auto v = parseVersion(AppVersion);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->segments, (std::vector<std::string>{"1", "3", "1"}));
    EXPECT_EQ(v->preRelease, (std::vector<std::string>{"dev"}));
}

TEST(VersionRank, RefusesTextsThatAreNotVersions) {
    const char *bad[] = {"",        "v",    "latest",   "vx.y",     "1..2",  "1.",     ".1",
                         "1.2a",    " 1.2", "1.2 ",     "V1.2",     "vv1.2", "1.2-",   "1.2-a..b",
                         "1.2-a_b", "1.2+", "1.2+a..b", "1.0.0-01", "-dev",  "1.2.-3", "+1.2"};
    for (const char* text : bad) {
        auto v = parseVersion(text);
        EXPECT_FALSE(v.has_value()) << '"' << text << '"';
        if (!v) {
            EXPECT_FALSE(v.error().message().empty());
        }
    }
}

} // namespace
} // namespace nuvra::update
