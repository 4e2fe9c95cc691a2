#pragma once
// Shards of a run: a file belongs to shard K of N by a stable hash of its relative path, so that
// machines working side by side split the files without talking to each other, and adding files
// never moves the others to another shard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/batch_options.h"

namespace nuvra::batch {

// FNV-1a (64 bits) of the bytes of `relativePath`: the same on every machine and release.
std::uint64_t stableHash(std::string_view relativePath);

bool inShard(std::string_view relativePath, const Shard& shard);

// "K/N" with 1 <= K <= N; nothing for any other text.
std::optional<Shard> parseShard(const std::string& text);

// "1/3" for a shard, "" for a whole run.
std::string shardLabel(const Shard& shard);

} // namespace nuvra::batch
