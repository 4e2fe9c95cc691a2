/*
 * Builds the list of PDFs for a run, by walking a folder or reading a list of paths, and holds the
 * path rules that both share with the batch run. walkFolder and readList make absolute paths, cut
 * off the root, drop what is no PDF or belongs to another shard, and return the rest sorted.
 * Relative paths use '/' on every platform, and joinPath turns them back into native ones.
 * Comparisons go through comparisonKey, so that letter case is ignored on Windows only.
 * checkOutputFolder and windowsOutputConflicts find outputs that would land among the inputs or
 * that Windows cannot store.
 */
#include "batch/file_list.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#endif

#include "batch/shard.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace nuvra::batch {
namespace {

using platform::pathText;
using platform::toPath;

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool isSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool isSeparator(char c) { return c == '/'; }
#endif

// How long the root of absolute `path` is ("/", "C:\", "\\server\").
std::size_t rootLength(const std::string& path) {
    return pathText(toPath(path).root_path()).size();
}

// "/data/in//" becomes "/data/in", while "/" and "C:\" stay whole, because the root's own length
// is never cut into.
std::string withoutTrailingSlashes(std::string path) {
    const std::size_t keep = std::max<std::size_t>(1, rootLength(path));
    while (path.size() > keep && isSeparator(path.back())) path.pop_back();
    return path;
}

// A root keeps its separator ("/", "C:\"): what lies below it follows without another one.
bool endsWithSeparator(const std::string& folder) {
    return !folder.empty() && isSeparator(folder.back());
}

// A root is its own parent; readList uses this to notice that it cannot climb further.
std::string parentOf(const std::string& path) { return pathText(toPath(path).parent_path()); }

// Compares text only, so both paths must already be absolute and normalized. A folder counts as
// inside itself. The separator after the prefix is required: "/a/bc" is not inside "/a/b", though
// it starts with it.
bool isInside(const std::string& path, const std::string& folder) {
    const std::string p = comparisonKey(path);
    const std::string f = comparisonKey(folder);
    if (endsWithSeparator(f)) return p.starts_with(f);
    return p == f || (p.size() > f.size() && p.starts_with(f) && isSeparator(p[f.size()]));
}

// `native`, below the root, with '/' separators.
std::string genericRelative(std::string native) {
#ifdef _WIN32
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    // Outside Windows a backslash is an ordinary character of a file name and stays.
    return native;
}

#ifdef _WIN32
// A symbolic link or a junction. Other reparse points (cloud placeholders, deduplicated files)
// are ordinary files and folders here.
bool isLink(const std::string& path) {
    const std::wstring wide = platform::systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    // The attributes already showed a reparse point whose kind cannot be read. Taking it for a
    // link is the careful choice: a folder is not entered, and a file must prove that its target
    // lies in the tree.
    if (find == INVALID_HANDLE_VALUE) return true;
    ::FindClose(find);
    // For a reparse point this field holds its tag.
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}
#endif

// Where a link at `path` leads, every link resolved; empty when nowhere.
std::string linkTarget(const fs::path& path) {
#ifdef _WIN32
    // The standard library does not follow links on Windows.
    return platform::resolvedPath(pathText(path));
#else
    // canonical needs every part to exist, so a link to a missing target or a loop of links sets
    // ec and gives an empty text.
    std::error_code ec;
    std::string target = fs::canonical(path, ec).string();
    return ec ? std::string() : target;
#endif
}

// Size and modification time through the link, if any.
BatchFile describe(const std::string& absolute, std::string relative) {
    // A file that is missing or not regular is returned too, without size or time. It stays in the
    // list, and since runBatch skips only readable files, it is tried and reported instead of
    // vanishing.
    BatchFile file;
    file.relative = std::move(relative);
    platform::FileStatus status;
    if (platform::statPath(absolute, status) == 0 &&
        status.kind == platform::FileStatus::Kind::Regular) {
        file.readable = true;
        file.size = status.size;
        // Seconds and nanoseconds become one number that the journal can compare exactly: 5 s and
        // 250 ns give 5000000250.
        file.mtimeNs = status.modifiedSeconds * 1000000000 + status.modifiedNanoseconds;
    }
    return file;
}

// Directory order differs between systems and runs; sorting makes the order repeatable, and with
// it which of two clashing names counts as the first.
void sortFiles(FileList& list) {
    std::sort(list.files.begin(), list.files.end(),
              [](const BatchFile& a, const BatchFile& b) { return a.relative < b.relative; });
    list.files.shrink_to_fit();
}

} // namespace

bool hasPdfExtension(std::string_view name) {
    if (name.size() < 4) return false;
    auto ext = name.substr(name.size() - 4);
    // Setting bit 0x20 turns 'P' (0x50) into 'p' (0x70), so ".PDF" and ".Pdf" match as well.
    // "a.pdf.bak" does not, because only the last four characters count.
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' &&
           (ext[3] | 0x20) == 'f';
}

std::string joinPath(const std::string& folder, const std::string& relative) {
#ifdef _WIN32
    std::string native = relative;
    std::replace(native.begin(), native.end(), '/', '\\');
    // A drive root such as "C:\" already ends with a separator, so "C:\" and "a/b.pdf" give
    // "C:\a\b.pdf".
    if (folder.empty() || endsWithSeparator(folder)) return folder + native;
    return folder + "\\" + native;
#else
    if (folder.empty() || folder == "/") return "/" + relative;
    return folder + "/" + relative;
#endif
}

// Works on the text and the current folder without following links: "/data/x/../a.pdf" becomes
// "/data/a.pdf" even when x is a link. Use resolvedFolder where links matter. If the current
// folder cannot be found, the path is normalized as given.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(toPath(path), ec);
    if (ec) absolute = toPath(path);
    return withoutTrailingSlashes(pathText(absolute.lexically_normal()));
}

// The path may end in folders that do not exist yet, as an output folder often does; links are
// resolved in the part that exists.
std::string resolvedFolder(const std::string& path) {
#ifdef _WIN32
    // weakly_canonical does not follow links on Windows: the longest existing part is resolved
    // by the system, the rest appended.
    fs::path existing = toPath(path);
    // Collects the missing tail. If "C:\link" leads to "D:\data" and "new\out" does not exist
    // below it, two steps move "out" and then "new" here, and the result is "D:\data\new\out".
    fs::path rest;
    for (;;) {
        if (const std::string resolved = platform::resolvedPath(pathText(existing));
            !resolved.empty())
            return withoutTrailingSlashes(pathText((toPath(resolved) / rest).lexically_normal()));
        // Only the root is left and it cannot be resolved either, so the path comes back as it
        // was; without this the loop would not end.
        if (!existing.has_relative_path()) return withoutTrailingSlashes(path);
        // Joining a name with an empty path would add a trailing separator, hence the separate
        // first case.
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
#else
    std::error_code ec;
    return withoutTrailingSlashes(fs::weakly_canonical(path, ec).string());
#endif
}

// The result is for comparing, not for opening or showing a file. Outside Windows it is the path
// itself, so "A.pdf" and "a.pdf" stay two files.
std::string comparisonKey(std::string_view path) {
#ifdef _WIN32
    // Upper case by the invariant culture's simple mappings, as NTFS compares names.
    const std::wstring wide = platform::wideText(path);
    if (wide.empty()) return {};
    std::wstring upper(wide.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                  static_cast<int>(wide.size()), upper.data(),
                                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
    // If the mapping fails, the unchanged path is used and the comparison is exact.
    if (n <= 0) return std::string(path);
    upper.resize(static_cast<std::size_t>(n));
    return platform::utf8Text(upper);
#else
    return std::string(path);
#endif
}

// Gives nothing both for a path outside the folder and for the folder itself, so callers that must
// tell these apart need another test. "/out/x/a.pdf" below "/out" has a prefix of 5 and gives
// "x/a.pdf"; below "/" the prefix is 1.
std::optional<std::string> relativeBelow(const std::string& path, const std::string& folder) {
    if (!isInside(path, folder)) return std::nullopt;
    const std::size_t prefix = endsWithSeparator(folder) ? folder.size() : folder.size() + 1;
    if (path.size() <= prefix) return std::nullopt;
    return genericRelative(path.substr(prefix));
}

// Returns a whole list or an error, not a partial list. Folders without read permission are the
// exception: they are passed over.
Result<FileList> walkFolder(const std::string& folder, const Shard& shard) {
    FileList list;
    list.root = absolutePath(folder);
    std::error_code ec;
    // Needed only to judge link targets, which come back fully resolved. The root of the list
    // keeps its unresolved form, since the iterator's paths begin with it.
    std::string canonicalRoot = pathText(fs::canonical(toPath(list.root), ec));
    if (ec) return fail("open " + folder + ": " + ec.message());
#ifdef _WIN32
    // The same resolver as in linkTarget, so that root and target are compared in the same form.
    if (std::string resolved = platform::resolvedPath(list.root); !resolved.empty())
        canonicalRoot = std::move(resolved);
#endif

    fs::recursive_directory_iterator it(toPath(list.root),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec) return fail("open " + folder + ": " + ec.message());
    const std::size_t prefix =
        endsWithSeparator(list.root) ? list.root.size() : list.root.size() + 1;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        std::string absolute = pathText(entry.path());
#ifdef _WIN32
        // The iterator would enter a linked folder (it cannot tell links on Windows).
        const bool link = isLink(absolute);
        if (entry.is_directory(typeError)) {
            if (link) it.disable_recursion_pending();
            continue;
        }
#else
        const bool link = entry.is_symlink(typeError);
        // is_directory looks through links, so a linked folder ends here as well and is not
        // counted among the files.
        if (entry.is_directory(typeError)) continue; // a linked folder is not entered
#endif
        std::string relative = genericRelative(absolute.substr(prefix));
        // The non-PDF and outside-tree counts are taken before the shard test, so shards of the
        // same folder count the same files there.
        if (!hasPdfExtension(pathText(entry.path().filename()))) {
            ++list.notPdf;
            continue;
        }
        if (link) {
            const std::string target = linkTarget(entry.path());
            // A linked PDF is accepted when its target lies in the tree. A link that leads nowhere
            // has an empty target and is counted as outside.
            if (target.empty() || !isInside(target, canonicalRoot)) {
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
    // A failed increment also moves the iterator to the end, so the loop can finish normally with
    // ec set. Without this test a broken walk would look complete.
    if (ec) return fail("read " + folder + ": " + ec.message());
    sortFiles(list);
    return list;
}

// Paths may be relative to the current folder. All of them are read before the shard is applied,
// because the common folder must come out the same for each shard; otherwise one file would have
// different relative paths. Whether a path exists does not matter here: describe marks what it can
// read.
Result<FileList> readList(std::istream& in, const Shard& shard) {
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        // A list saved by a Windows editor may start with a byte order mark.
        if (paths.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        // getline removes only the line feed, so a list with Windows line ends keeps a carriage
        // return that would spoil the extension test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        paths.push_back(absolutePath(line));
    }
    // The loop also ends normally at the end of the input; only bad() means that reading itself
    // failed.
    if (in.bad()) return fail("lettura dell'elenco non riuscita");

    FileList list;
    if (paths.empty()) {
        list.root = absolutePath(".");
        return list;
    }
    // The deepest folder that holds every listed path.
    std::string common = parentOf(paths.front());
    for (const auto& p : paths) {
        // Climbs until p lies strictly below common. From "/data/a/x.pdf" common starts as
        // "/data/a", and "/data/b/y.pdf" lifts it to "/data". Equality also climbs, because a
        // listed path that is itself the common folder would have no relative path. Climbing keeps
        // the earlier paths inside.
        while (!isInside(p, common) || comparisonKey(p) == comparisonKey(common)) {
            const std::string parent = parentOf(common);
            if (comparisonKey(parent) == comparisonKey(common)) {
                // A root: a listed root itself stays (it is no PDF); a path on another drive has
                // no folder in common with the others.
                if (isInside(p, common)) break;
                return fail("i percorsi dell'elenco non hanno una cartella in comune: " +
                            paths.front() + ", " + p);
            }
            common = parent;
        }
    }
    list.root = common.empty() ? "/" : common;
    const std::size_t prefix =
        endsWithSeparator(list.root) ? list.root.size() : list.root.size() + 1;

    std::sort(paths.begin(), paths.end());
    // Removes exact repeats, which are neighbours after the sort. On Windows, spellings that
    // differ in letter case remain and are reported by windowsOutputConflicts.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (auto& absolute : paths) {
        // A listed root is no longer than the prefix; it gets an empty relative path, which fails
        // the extension test and counts as no PDF.
        std::string relative =
            genericRelative(absolute.size() > prefix ? absolute.substr(prefix) : std::string());
        if (!hasPdfExtension(relative)) {
            ++list.notPdf;
        } else if (!inShard(relative, shard)) {
            ++list.otherShards;
        } else {
            list.files.push_back(describe(absolute, std::move(relative)));
        }
        // Frees each path's memory once it is used, so that a very long list is not held twice.
        std::string().swap(absolute);
    }
    sortFiles(list);
    return list;
}

// The path is made absolute first, which removes a trailing slash: "/data/in/" gives
// "/data/in-pdfa", beside the input and not inside it.
std::string defaultOutputFolder(const std::string& folder) { return absolutePath(folder) + "-pdfa"; }

// The output folder need not exist yet. A folder equal to the root is refused too, since isInside
// counts it. For a list, runBatch may still accept an overlap that cannot reach a listed file.
Status checkOutputFolder(const std::string& root, const std::string& output) {
    std::error_code ec;
    const std::string out = absolutePath(output);
    if (fs::exists(toPath(out), ec) && !fs::is_directory(toPath(out), ec))
        return fail("la cartella di output " + output + " esiste e non è una cartella");
    // Resolve what exists of both paths, so that a link cannot hide the overlap.
    if (isInside(resolvedFolder(out), resolvedFolder(root)) || isInside(out, root))
        return fail("la cartella di output " + output +
                    " non può trovarsi dentro la cartella di input " + root);
    return {};
}

// Checks each folder name as well as the file name and describes the first problem found; an empty
// text means none. It looks at the text only.
std::string windowsNameProblem(std::string_view relative) {
    static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    // COM and LPT with a digit, superscripts one to three included.
    static constexpr std::array<std::string_view, 13> kPortNumbers = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    std::size_t start = 0;
    while (start <= relative.size()) {
        // For the last part find gives npos, and the minimum turns that into the end of the text;
        // start then passes the size and the loop stops.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        // Skipping empty parts also keeps the calls of back() below valid.
        if (part.empty()) continue;
        const std::string quoted = "\"" + std::string(part) + "\"";
        if (part.back() == '.' || part.back() == ' ')
            return quoted + " termina con un punto o uno spazio";
        for (unsigned char c : part)
            if (c < 0x20 || std::string_view("<>:\"\\|?*").find(static_cast<char>(c)) !=
                                std::string_view::npos)
                return quoted + " contiene un carattere non ammesso";
        // The device names stay devices with any extension, and with blanks before it.
        std::string_view base = part.substr(0, part.find('.'));
        while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
        // "nul .pdf" is cut to "nul " and then "nul", which becomes "NUL" here and is refused.
        // ASCII letters are enough, as the device names have no others.
        std::string upper(base);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const std::string_view name = upper;
        bool device = std::find(kDevices.begin(), kDevices.end(), name) != kDevices.end();
        // What follows the three letters must be exactly one entry of the table: "COM1.pdf" is
        // refused, while "COM10.pdf" and "COM.pdf" pass.
        if (!device && (name.starts_with("COM") || name.starts_with("LPT")))
            device = std::find(kPortNumbers.begin(), kPortNumbers.end(), name.substr(3)) !=
                     kPortNumbers.end();
        if (device) return quoted + " è un nome riservato a un dispositivo";
    }
    return {};
}

// Indexes refer to list.files, come in rising order and appear at most once, so runBatch can key a
// map by them.
std::vector<std::pair<std::size_t, std::string>> windowsOutputConflicts(const FileList& list) {
    std::vector<std::pair<std::size_t, std::string>> conflicts;
    std::unordered_map<std::string, std::size_t> first; // comparison key -> first file with it
    for (std::size_t k = 0; k < list.files.size(); ++k) {
        const std::string& relative = list.files[k].relative;
        if (std::string problem = windowsNameProblem(relative); !problem.empty()) {
            conflicts.emplace_back(k, std::move(problem));
            // A refused name is not entered in first, so no other file is turned down for clashing
            // with an output that will not be written.
            continue;
        }
        // The first file in list order keeps its name and later ones with the same key are
        // refused: of "A.pdf" and "a.pdf", "A.pdf" sorts first and is converted.
        const auto [it, inserted] = first.try_emplace(comparisonKey(relative), k);
        if (!inserted)
            conflicts.emplace_back(k, "coincide con quello di " + list.files[it->second].relative +
                                          ", a meno di maiuscole e minuscole");
    }
    return conflicts;
}

} // namespace nuvra::batch
