#pragma once
// The files of a run: every PDF below a folder, or the paths of a list, each kept as its path
// relative to the run's root folder (the folder given, or the common folder of the list) with the
// size and modification time read once. Only the files of the run's shard are kept, so the list
// costs a few dozen bytes plus the relative path per file.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "util/error.h"

namespace nuvra::batch {

struct BatchFile {
    std::string relative;      // '/'-separated, below the root
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since the epoch
    bool readable = false;     // stat succeeded and it is a regular file
};

struct FileList {
    std::string root; // absolute, without a trailing slash (except "/")
    std::vector<BatchFile> files; // sorted by relative path
    std::size_t notPdf = 0;       // names without a .pdf extension
    std::size_t outsideTree = 0;  // links that lead out of the tree, not followed
    std::size_t otherShards = 0;  // PDFs left to the other shards
};

// True for a name ending in ".pdf" in any case.
bool hasPdfExtension(std::string_view name);

// Every PDF below `folder` (recursively; linked folders are not entered, linked files only when
// they lead to a file inside the tree).
Result<FileList> walkFolder(const std::string& folder, const Shard& shard);

// One path per line (relative ones against the current folder; blanks inside kept, a trailing
// carriage return dropped, empty lines ignored). The root is their deepest common folder.
Result<FileList> readList(std::istream& in, const Shard& shard);

// FOLDER-pdfa beside `folder`.
std::string defaultOutputFolder(const std::string& folder);

// Refuses an output folder that is the input tree or lies inside it (links resolved), or that
// exists and is not a folder.
Status checkOutputFolder(const std::string& root, const std::string& output);

// `relative` joined to `folder`.
std::string joinPath(const std::string& folder, const std::string& relative);

} // namespace nuvra::batch
