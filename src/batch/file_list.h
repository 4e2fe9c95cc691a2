#pragma once
// The files of a run: every PDF below a folder, or the paths of a list, each kept as its path
// relative to the run's root folder (the folder given, or the common folder of the list) with the
// size and modification time read once. Only the files of the run's shard are kept, so the list
// costs a few dozen bytes plus the relative path per file.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_options.h"
#include "util/error.h"

namespace nuvra::batch {

struct BatchFile {
    std::string relative;      // '/'-separated on every system, below the root
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since the epoch
    bool readable = false;     // stat succeeded and it is a regular file
};

struct FileList {
    std::string root; // absolute, without a trailing separator (except a root's: "/", "C:\\")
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
// carriage return and a byte order mark before the first line dropped, empty lines ignored). The
// root is their deepest common folder; paths with none (on different Windows drives) fail.
Result<FileList> readList(std::istream& in, const Shard& shard);

// FOLDER-pdfa beside `folder`.
std::string defaultOutputFolder(const std::string& folder);

// Refuses an output folder that is the input tree or lies inside it (links resolved), or that
// exists and is not a folder.
Status checkOutputFolder(const std::string& root, const std::string& output);

// `relative` ('/'-separated) joined to `folder`, with the system's separators.
std::string joinPath(const std::string& folder, const std::string& relative);

// `path` made absolute and normal, without a trailing separator (except a root's).
std::string absolutePath(const std::string& path);
// Absolute `path` with the links along its existing part resolved.
std::string resolvedFolder(const std::string& path);
// `path` as the file system compares names: unchanged on POSIX systems, in upper case on
// Windows, whose names ignore letter case.
std::string comparisonKey(std::string_view path);
// The '/'-separated path of `path` below `folder` (both absolute and normal), names compared as
// the file system does; nothing when `path` is not strictly inside `folder`.
std::optional<std::string> relativeBelow(const std::string& path, const std::string& folder);

// Why Windows cannot hold a file at `relative` ('/'-separated): a part of it that is a device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any extension, in any case), that ends in a
// dot or a blank, or that holds a character Windows refuses in names. Empty when it can.
std::string windowsNameProblem(std::string_view relative);

// The files of `list` whose mirrored outputs Windows cannot hold, by index in `list.files`, each
// with the reason: a name windowsNameProblem refuses, or an output path that equals an earlier
// file's as comparisonKey compares them (one file on Windows, whose names ignore letter case).
std::vector<std::pair<std::size_t, std::string>> windowsOutputConflicts(const FileList& list);

} // namespace nuvra::batch
