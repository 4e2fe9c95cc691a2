#include "batch/file_list.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "batch/shard.h"

namespace fs = std::filesystem;

namespace nuvra::batch {
namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string absoluteNormal(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return withoutTrailingSlashes(absolute.lexically_normal().string());
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              path[folder.size()] == '/');
}

// Size and modification time through the link, if any.
BatchFile describe(const std::string& absolute, std::string relative) {
    BatchFile file;
    file.relative = std::move(relative);
    struct stat st{};
    if (::stat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        file.readable = true;
        file.size = static_cast<std::uint64_t>(st.st_size);
        file.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       st.st_mtim.tv_nsec;
    }
    return file;
}

void sortFiles(FileList& list) {
    std::sort(list.files.begin(), list.files.end(),
              [](const BatchFile& a, const BatchFile& b) { return a.relative < b.relative; });
    list.files.shrink_to_fit();
}

} // namespace

bool hasPdfExtension(std::string_view name) {
    if (name.size() < 4) return false;
    auto ext = name.substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' &&
           (ext[3] | 0x20) == 'f';
}

std::string joinPath(const std::string& folder, const std::string& relative) {
    if (folder.empty() || folder == "/") return "/" + relative;
    return folder + "/" + relative;
}

Result<FileList> walkFolder(const std::string& folder, const Shard& shard) {
    FileList list;
    list.root = absoluteNormal(folder);
    std::error_code ec;
    const std::string canonicalRoot = fs::canonical(list.root, ec).string();
    if (ec) return fail("open " + folder + ": " + ec.message());

    fs::recursive_directory_iterator it(list.root, fs::directory_options::skip_permission_denied,
                                        ec);
    if (ec) return fail("open " + folder + ": " + ec.message());
    const std::size_t prefix = list.root == "/" ? 1 : list.root.size() + 1;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        const bool link = entry.is_symlink(typeError);
        if (entry.is_directory(typeError)) continue; // a linked folder is not entered
        std::string absolute = entry.path().string();
        std::string relative = absolute.substr(prefix);
        if (!hasPdfExtension(entry.path().filename().string())) {
            ++list.notPdf;
            continue;
        }
        if (link) {
            std::error_code linkError;
            const std::string target = fs::canonical(entry.path(), linkError).string();
            if (linkError || !isInside(target, canonicalRoot)) {
                ++list.outsideTree;
                continue;
            }
        }
        if (!inShard(relative, shard)) {
            ++list.otherShards;
            continue;
        }
        list.files.push_back(describe(absolute, std::move(relative)));
    }
    if (ec) return fail("read " + folder + ": " + ec.message());
    sortFiles(list);
    return list;
}

Result<FileList> readList(std::istream& in, const Shard& shard) {
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        paths.push_back(absoluteNormal(line));
    }
    if (in.bad()) return fail("lettura dell'elenco non riuscita");

    FileList list;
    if (paths.empty()) {
        list.root = absoluteNormal(".");
        return list;
    }
    // The deepest folder that holds every listed path.
    std::string common = fs::path(paths.front()).parent_path().string();
    for (const auto& p : paths)
        while (!isInside(p, common) || p == common)
            common = fs::path(common).parent_path().string();
    list.root = common.empty() ? "/" : common;
    const std::size_t prefix = list.root == "/" ? 1 : list.root.size() + 1;

    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (auto& absolute : paths) {
        std::string relative = absolute.substr(prefix);
        if (!hasPdfExtension(relative)) {
            ++list.notPdf;
        } else if (!inShard(relative, shard)) {
            ++list.otherShards;
        } else {
            list.files.push_back(describe(absolute, std::move(relative)));
        }
        std::string().swap(absolute);
    }
    sortFiles(list);
    return list;
}

std::string defaultOutputFolder(const std::string& folder) {
    return absoluteNormal(folder) + "-pdfa";
}

Status checkOutputFolder(const std::string& root, const std::string& output) {
    std::error_code ec;
    const std::string out = absoluteNormal(output);
    if (fs::exists(out, ec) && !fs::is_directory(out, ec))
        return fail("la cartella di output " + output + " esiste e non è una cartella");
    // Resolve what exists of both paths, so that a link cannot hide the overlap.
    const std::string realRoot = withoutTrailingSlashes(fs::weakly_canonical(root, ec).string());
    const std::string realOut = withoutTrailingSlashes(fs::weakly_canonical(out, ec).string());
    if (isInside(realOut, realRoot) || isInside(out, root))
        return fail("la cartella di output " + output +
                    " non può trovarsi dentro la cartella di input " + root);
    return {};
}

} // namespace nuvra::batch
