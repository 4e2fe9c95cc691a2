#include "batch/shard.h"

#include <charconv>

namespace nuvra::batch {

std::uint64_t stableHash(std::string_view relativePath) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : relativePath) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool inShard(std::string_view relativePath, const Shard& shard) {
    if (shard.count <= 1) return true;
    return stableHash(relativePath) % shard.count + 1 == shard.index;
}

std::optional<Shard> parseShard(const std::string& text) {
    auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<unsigned> {
        unsigned value = 0;
        if (digits.empty() || digits.size() > 6) return std::nullopt;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    auto k = number(std::string_view(text).substr(0, slash));
    auto n = number(std::string_view(text).substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n) return std::nullopt;
    return Shard{*k, *n};
}

std::string shardLabel(const Shard& shard) {
    if (shard.isWhole()) return "";
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

} // namespace nuvra::batch
