#pragma once
// Runs the real restor executable on generated trees of PDFs for the batch tests: start, wait,
// kill; read its JSON lines and journals; compare outputs with their dates and IDs masked.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pdf_fixtures.h"

namespace nuvra::batch::testing {

namespace fs = std::filesystem;
using nuvra::testing::readFile;
using nuvra::testing::writeFile;

struct Run {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Starts restor with `args`; its settings, data and temporary folders, standard output and
// standard error are files in `home`. `stdinFile` empty: /dev/null.
inline pid_t startRestor(const fs::path& home, const std::vector<std::string>& args,
                         const std::string& tag, const fs::path& stdinFile = {}) {
    fs::create_directories(home / "config");
    fs::create_directories(home / "data");
    fs::create_directories(home / "tmp");
    const std::string outPath = (home / (tag + ".out")).string();
    const std::string errPath = (home / (tag + ".err")).string();
    const std::string inPath = stdinFile.empty() ? "/dev/null" : stdinFile.string();
    std::vector<std::string> argv = {NUVRA_RESTOR_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` (killing it after `limit`) and collects what it wrote.
inline Run finishRestor(const fs::path& home, pid_t pid, const std::string& tag,
                        std::chrono::seconds limit = std::chrono::seconds(300)) {
    Run run;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "restor did not end in time: " << tag;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(home / (tag + ".out"));
    run.err = readFile(home / (tag + ".err"));
    return run;
}

inline Run runRestor(const fs::path& home, const std::vector<std::string>& args,
                     const fs::path& stdinFile = {}) {
    static int counter = 0;
    const std::string tag = "run" + std::to_string(++counter);
    return finishRestor(home, startRestor(home, args, tag, stdinFile), tag);
}

// The JSON lines of standard output (the diagnostic log's lines are plain text).
inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("{")) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The per-file lines of a batch's JSON output, by relative path; the summary apart.
struct BatchOutput {
    std::map<std::string, nlohmann::json> files;
    nlohmann::json summary;
};
inline BatchOutput batchOutput(const std::string& text) {
    BatchOutput out;
    for (auto& line : jsonLines(text)) {
        if (line.contains("summary")) out.summary = line["summary"];
        else out.files[line["path"].get<std::string>()] = line;
    }
    return out;
}

// Every record of every journal of output folder `out`, in file order.
inline std::vector<nlohmann::json> journalRecords(const fs::path& out) {
    std::vector<nlohmann::json> records;
    std::vector<fs::path> files;
    if (fs::exists(out / ".restor"))
        for (auto& e : fs::directory_iterator(out / ".restor")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line)) records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

// Relative paths of the regular files below `root` (the journal folder left out).
inline std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename() == ".restor") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes of a converted file with what differs from run to run (the time of conversion in
// the information dictionary and the XMP packet, the document IDs) blanked out.
inline std::string masked(std::string bytes) {
    static const std::regex patterns[] = {
        std::regex(R"(\(D:[0-9]{14}[^)]*\))"),
        std::regex(R"(<[0-9a-fA-F]{32}>)"),
        std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([.][0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})?)"),
        std::regex(R"(uuid:[0-9a-fA-F-]{36})"),
    };
    for (const auto& p : patterns) bytes = std::regex_replace(bytes, p, "#");
    return bytes;
}

// Waits until `ready` holds (false after `limit`).
template <class Predicate>
bool waitFor(Predicate ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Processes whose command line mentions `needle` (workers are forks of restor, so they carry
// the supervisor's command line).
inline std::vector<int> processesMentioning(const std::string& needle) {
    std::vector<int> pids;
    for (auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A zombie has an empty command line and is already gone for this purpose.
        if (cmd.find(needle) != std::string::npos && std::stoi(name) != ::getpid())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

} // namespace nuvra::batch::testing
