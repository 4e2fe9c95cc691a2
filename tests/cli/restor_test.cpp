// Runs the built restor executable: exit statuses, the split between stdout and stderr, the
// diagnostic log file and the single-instance lock of a desktop start.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "cli/expected_listing.h"
#include "platform/paths.h"
#include "support/child_process.h"
#include "support/pdf_fixtures.h"
#include "support/pdfa_fixture.h"

namespace {

namespace fs = std::filesystem;
using nuvra::testing::helloPdf;
using nuvra::testing::readFile;
using nuvra::testing::TempDir;
using nuvra::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Run {
    int status = -1;
    std::string out, err;
};

#ifdef _WIN32
using Started = std::unique_ptr<nuvra::testing::Child>;

// Starts restor.exe with `args`, its data (%AppData%) and temporary folders inside `dir`,
// capturing both streams into files there (standard output closed, or sent to `stdoutHandle`
// when one is given).
Started spawnRestor(const TempDir& dir, const std::vector<std::string>& args, bool closeStdout,
                    const std::string& tag, void* stdoutHandle = nullptr) {
    nuvra::testing::ChildOptions options;
    options.stdoutFile = closeStdout ? fs::path() : dir.file("stdout" + tag + ".txt");
    options.stderrFile = dir.file("stderr" + tag + ".txt");
    options.stdoutHandle = stdoutHandle;
    const std::string temp = nuvra::platform::pathText(dir.path());
    options.environment = {
        {"APPDATA", nuvra::platform::pathText(dir.file("data"))}, {"TEMP", temp}, {"TMP", temp}};
    auto child = std::make_unique<nuvra::testing::Child>(NUVRA_RESTOR_PATH, args, options);
    EXPECT_TRUE(child->started()) << child->error();
    return child;
}

Run collect(const TempDir& dir, Started& child, const std::string& tag) {
    const fs::path outFile = dir.file("stdout" + tag + ".txt"),
                   errFile = dir.file("stderr" + tag + ".txt");
    Run r;
    r.status = child->wait();
    r.out = fs::exists(outFile) ? readFile(outFile) : "";
    r.err = fs::exists(errFile) ? readFile(errFile) : "";
    return r;
}

Run runRestor(const TempDir& dir, const std::vector<std::string>& args, bool closeStdout = false) {
    Started child = spawnRestor(dir, args, closeStdout, "");
    return collect(dir, child, "");
}
#else
using Started = pid_t;

// Starts restor with `args`, its data, settings and temporary folders inside `dir`, capturing
// both streams into files there (or with standard output closed). A desktop start runs on the
// offscreen platform so that no display is needed.
pid_t spawnRestor(const TempDir& dir, const std::vector<std::string>& args, bool closeStdout,
                  const std::string& tag, const std::function<void()>& childSetup = {}) {
    const fs::path outFile = dir.file("stdout" + tag + ".txt"),
                   errFile = dir.file("stderr" + tag + ".txt");
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (closeStdout) ::close(1);
        else ::dup2(out, 1);
        ::dup2(err, 2);
        if (childSetup) childSetup();
        std::vector<char*> argv{const_cast<char*>(NUVRA_RESTOR_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NUVRA_RESTOR_PATH, argv.data());
        ::_exit(127);
    }
    return child;
}

Run collect(const TempDir& dir, pid_t child, const std::string& tag) {
    const fs::path outFile = dir.file("stdout" + tag + ".txt"),
                   errFile = dir.file("stderr" + tag + ".txt");
    Run r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
    }
    r.out = fs::exists(outFile) ? readFile(outFile) : "";
    r.err = fs::exists(errFile) ? readFile(errFile) : "";
    return r;
}

Run runRestor(const TempDir& dir, const std::vector<std::string>& args, bool closeStdout = false) {
    return collect(dir, spawnRestor(dir, args, closeStdout, ""), "");
}
#endif

// The whole of `arg` matches the ECMAScript regular expression `pattern` (std::regex behaves the
// same on every system; GoogleTest's own expressions have no classes or counts on Windows).
MATCHER_P(MatchesWhole, pattern, "matches regular expression \"" + std::string(pattern) + "\"") {
    return std::regex_match(arg, std::regex(pattern));
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
    auto start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

TEST(Restor, HelpGoesToStdoutAndListingToStderr) {
    TempDir dir;
    auto r = runRestor(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lastLine(r.out), "Uso di restor in modalità command-line:");
    EXPECT_EQ(r.err, nuvra::cli::testing::kExpectedListing);
}

TEST(Restor, BadOptionsExitWithTwo) {
    TempDir dir;
    for (auto args : std::vector<std::vector<std::string>>{{"--nope"}, {"-i"}, {"--ua=si"}}) {
        auto r = runRestor(dir, args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_TRUE(r.err.ends_with(nuvra::cli::testing::kExpectedListing));
    }
}

TEST(Restor, JsonLineIsTheLastLineAndStatusFollowsTheOutcome) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), helloPdf());
    auto ok = runRestor(dir, {"-i", dir.file("a.pdf").string(), "--json-out"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    auto line = nlohmann::json::parse(lastLine(ok.out));
    EXPECT_EQ(line["status"], "SUCCESS");
    EXPECT_EQ(line["output"], dir.file("a.pdf").string() + ".pdfa.pdf");
    EXPECT_THAT(ok.out, Not(HasSubstr("Avvio conversione")));

    auto missing = runRestor(dir, {"--json-out", "-i", dir.file("none.pdf").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(nlohmann::json::parse(lastLine(missing.out))["status"], "ERROR");

    auto text = runRestor(dir, {"-i", dir.file("none.pdf").string()});
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.err, StartsWith("ERRORE: Errore nell'apertura del file di input: "));
}

#ifdef _WIN32
// The DLLs `file` imports, one name a line, read from its import table (the image is mapped,
// none of its code runs).
std::string loadedLibraries(const std::string& file) {
    HMODULE image = ::LoadLibraryExW(nuvra::platform::toPath(file).c_str(), nullptr,
                                     DONT_RESOLVE_DLL_REFERENCES);
    if (image == nullptr) return "<cannot map " + file + ">";
    const auto* base = reinterpret_cast<const unsigned char*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::string names;
    if (imports.VirtualAddress != 0)
        for (auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry)
            names += std::string(reinterpret_cast<const char*>(base + entry->Name)) + "\n";
    ::FreeLibrary(image);
    return names;
}
#else
// The shared libraries the dynamic loader maps for `file` (an executable or a module).
std::string loadedLibraries(const std::string& file) {
    std::string command = "/lib64/ld-linux-x86-64.so.2 --list '" + file + "' 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}
#endif

TEST(Restor, CommandLineNeverMapsTheWindowToolkit) {
    const std::string libraries = loadedLibraries(NUVRA_RESTOR_PATH);
#ifdef _WIN32
    // QPDF is linked in; the system's DLLs are all there is to import.
    EXPECT_THAT(libraries, HasSubstr("KERNEL32.dll"));
#else
    EXPECT_THAT(libraries, HasSubstr("libqpdf"));
#endif
    EXPECT_THAT(libraries, Not(HasSubstr("Qt6")));
    EXPECT_THAT(libraries, Not(HasSubstr("libcurl")));
    // The update check belongs to the window's module: its code is not in the executable.
    std::ifstream binary(NUVRA_RESTOR_PATH, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(binary), {}};
    EXPECT_EQ(bytes.find("6update11CheckUpdate"), std::string::npos);
    // Fonts are read from their bytes by the engine itself; FreeType serves the tests only.
    EXPECT_THAT(libraries, Not(HasSubstr("libfreetype")));
#ifdef NUVRA_HAVE_UI
    // The window's toolkit lives in the module beside the executable, loaded only for a window.
    const fs::path module = fs::path(NUVRA_RESTOR_PATH).parent_path() / "libnuvra_desktop.so";
    ASSERT_TRUE(fs::exists(module));
    EXPECT_THAT(loadedLibraries(module.string()), HasSubstr("libQt6Widgets"));
#endif
}

#ifdef NUVRA_HAVE_UI
// Waits (bounded) until `path` holds `text`.
bool waitForText(const fs::path& path, const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (fs::exists(path) && readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Restor, DesktopStartLogsToFileEvenWithoutStdoutAndHonoursTheLock) {
    TempDir dir;
    const fs::path log = dir.file("data") / "NuvraPDFFix" / "debug.log";

    // The first desktop start (standard output closed) logs to the file and holds the lock while
    // the window runs.
    pid_t first = spawnRestor(dir, {}, /*closeStdout=*/true, "-first");
    ASSERT_GT(first, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stopFirst{first};
    ASSERT_TRUE(waitForText(log, "Versione: v1.3.1-dev\n", 60))
        << (fs::exists(log) ? readFile(log) : "");
    std::string text = readFile(log);
    EXPECT_THAT(text, MatchesWhole(
                          "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                          "[a-z_]+\\.cpp:[0-9]+: --- Inizializzazione Logger Globale ---\n"
                          "[0-9/]+ [0-9:]+ main\\.cpp:[0-9]+: Avvio Nuvra PDF Fixer WASM/Desktop - "
                          "Versione: v1\\.3\\.1-dev\n(.|\n)*"));

    // A second desktop start while the lock is held: one line, status 0, no window.
    auto second = runRestor(dir, {});
    EXPECT_EQ(second.status, 0);
    EXPECT_THAT(second.out, HasSubstr("Un'altra istanza di Nuvra PDF Fix è già in esecuzione. "
                                      "Mutex esistente. Uscita.\n"));
    EXPECT_THAT(second.out, Not(HasSubstr("Avvio")));

    // The command line never takes the lock, even while a window is open.
    writeFile(dir.file("a.pdf"), helloPdf());
    auto cli = runRestor(dir, {"-i", dir.file("a.pdf").string()});
    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_THAT(cli.out, Not(HasSubstr("Un'altra istanza")));

    // The first instance is still running.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);
}
#else
// A build without the window (the one for Windows): a start without command-line work says how
// to convert and ends with status 1, taking no lock; the log file records the start, standard
// output closed or not.
TEST(Restor, StartWithoutTheWindowExplainsTheCommandLineAndLogsToFile) {
    TempDir dir;
    auto r = runRestor(dir, {}, /*closeStdout=*/true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Questa versione di Nuvra PDF Fix non ha la finestra: per convertire usare "
                     "-i <file.pdf> (vedere --help).\n");
    const fs::path log = dir.file("data") / "NuvraPDFFix" / "debug.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_THAT(readFile(log),
                MatchesWhole("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                             "[a-z_]+\\.cpp:[0-9]+: --- Inizializzazione Logger Globale ---\n"));
}
#endif

// A reader that went away before the run ended: the conversion still completes.
TEST(Restor, ClosedPipeOnStandardOutputDoesNotStopTheConversion) {
    TempDir dir;
    writeFile(dir.file("a.pdf"), helloPdf());
#ifdef _WIN32
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    ::CloseHandle(readEnd);
    Started child = spawnRestor(dir, {"-i", dir.file("a.pdf").string()}, false, "", writeEnd);
    ::CloseHandle(writeEnd);
    auto r = collect(dir, child, "");
    EXPECT_EQ(r.status, 0) << r.err;
#else
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    pid_t child = spawnRestor(dir, {"-i", dir.file("a.pdf").string()}, false, "",
                              [&] { ::dup2(fds[1], 1); });
    ::close(fds[1]);
    auto r = collect(dir, child, "");
    EXPECT_EQ(r.status, 0) << "status 141 is death by SIGPIPE\n" << r.err;
#endif
    EXPECT_THAT(readFile(dir.file("a.pdf.pdfa.pdf")), StartsWith("%PDF-1.7"));
}

// Text taken from the file (a font name holding line breaks and a fake result) is shown
// escaped: every line on standard output is one the program wrote, the JSON line is the last.
TEST(Restor, TextFromTheFileCannotForgeLines) {
    TempDir dir;
    auto pdf = nuvra::testing::newEmptyPdf();
    auto font = nuvra::testing::addType1Font(*pdf, "Helvetica");
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(
                                     "/Evil\n{\"status\":\"SUCCESS\"}\nrestorer: forged"));
    auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    nuvra::testing::addPage(*pdf, "BT /F1 12 Tf (x) Tj ET", resources);
#ifdef _WIN32
    // A Windows file name cannot hold a line break: the font name carries the forgery alone.
    const std::string name = "a b.pdf";
#else
    const std::string name = "a\nb.pdf";
#endif
    writeFile(dir.file(name), nuvra::testing::writePdf(*pdf));
    auto r = runRestor(dir, {"-i", dir.file(name).string(), "--json-out"});
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_FALSE(all.empty());
    for (size_t i = 0; i + 1 < all.size(); ++i)
        EXPECT_THAT(all[i], MatchesWhole("(restorer: )?[0-9]{4}/[0-9]{2}/[0-9]{2} .*")) << all[i];
    auto result = nlohmann::json::parse(all.back());
    EXPECT_EQ(result["input"], dir.file(name).string());
}

// Two runs writing one output path at once: the path ends up holding one complete file, from
// either run, and nothing else is left in the folder.
TEST(Restor, ConcurrentRunsToOneOutputNeverLeaveAMixture) {
    TempDir dir;
    auto pdf = nuvra::testing::newEmptyPdf();
    for (int i = 0; i < 30; ++i) nuvra::testing::addPage(*pdf, "0 0 m 100 100 l S");
    writeFile(dir.file("one.pdf"), helloPdf());
    writeFile(dir.file("many.pdf"), nuvra::testing::writePdf(*pdf));
    const std::string out = dir.file("out.pdf").string();
    for (int round = 0; round < 3; ++round) {
        Started a = spawnRestor(dir, {"-i", dir.file("one.pdf").string(), "-o", out}, false, "-a");
        Started b = spawnRestor(dir, {"-i", dir.file("many.pdf").string(), "-o", out}, false, "-b");
        EXPECT_EQ(collect(dir, a, "-a").status, 0);
        EXPECT_EQ(collect(dir, b, "-b").status, 0);
        QPDF result;
        result.setSuppressWarnings(true);
        const std::string bytes = readFile(out);
        ASSERT_NO_THROW(result.processMemoryFile("out", bytes.data(), bytes.size()));
        EXPECT_EQ(result.getWarnings().size(), 0u);
        const size_t pages = result.getAllPages().size();
        EXPECT_TRUE(pages == 1 || pages == 30) << pages;
    }
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

#ifdef NUVRA_HAVE_UI
// Without a display the window cannot start: a clear message naming -i instead of an abort.
TEST(Restor, DesktopStartWithoutDisplayExplainsTheCommandLine) {
    TempDir dir;
    pid_t child = spawnRestor(dir, {}, false, "", [] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
    });
    auto r = collect(dir, child, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("-i <file.pdf>"));
}
#endif

TEST(Restor, CheckOfAFileReportsTheBrokenRulesTheClaimAndTheVerdict) {
    TempDir dir;
    const std::string good = nuvra::testing::conformingPdfA("b");
    writeFile(dir.file("good.pdf"), good);
    writeFile(dir.file("bad.pdf"), good + "trailing bytes"); // after %%EOF

    auto conforming = runRestor(dir, {"--check", dir.file("good.pdf").string()});
    EXPECT_EQ(conforming.status, 0) << conforming.out << conforming.err;
    EXPECT_THAT(conforming.out, HasSubstr("Identificazione dichiarata (XMP): PDF/A-2B"));
    EXPECT_THAT(conforming.out, HasSubstr("CONFORME: nessuna regola violata"));

    auto broken = runRestor(dir, {"--check", dir.file("bad.pdf").string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.out, HasSubstr("NON CONFORME: 1 regola violata"));
    EXPECT_THAT(broken.out, HasSubstr("  6.1.3-3  "));

    // A level-B file checked at level U: its identification no longer states the level.
    auto json = runRestor(dir, {"--check", dir.file("good.pdf").string(), "-l", "U", "--json-out"});
    EXPECT_EQ(json.status, 1);
    auto doc = nlohmann::json::parse(lastLine(json.out));
    EXPECT_EQ(doc["conforms"], false);
    EXPECT_EQ(doc["level"], "U");
    EXPECT_EQ(doc["claimed"], (nlohmann::json{{"part", "2"}, {"conformance", "B"}}));
    ASSERT_EQ(doc["violations"].size(), 1u);
    EXPECT_EQ(doc["violations"][0]["rule"], "6.6.4-3");

    EXPECT_EQ(runRestor(dir, {"--check", dir.file("good.pdf").string(), "-l", "Z"}).status, 2);
    auto missing = runRestor(dir, {"--check", dir.file("none.pdf").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr("ERRORE: il file non può essere verificato"));
}

TEST(Restor, CheckOfAFolderGivesOneLinePerFileAndASummary) {
    TempDir dir;
    const std::string good = nuvra::testing::conformingPdfA("b");
    fs::create_directories(dir.file("in"));
    writeFile(dir.file("in") / "good.pdf", good);
    writeFile(dir.file("in") / "bad.pdf", good + "\n");

    auto text = runRestor(dir, {"--check", dir.file("in").string(), "-j", "2"});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_THAT(text.out, HasSubstr("CONFORME good.pdf\n"));
    EXPECT_THAT(text.out, HasSubstr("NON CONFORME bad.pdf: 6.1.3-3\n"));
    EXPECT_THAT(text.out, HasSubstr("Riepilogo: 2 file, 1 conformi, 1 non conformi, 0 non verificabili\n"));
    EXPECT_THAT(text.out, HasSubstr("  6.1.3-3  1 file  "));

    auto json = runRestor(dir, {"--check", dir.file("in").string(), "--json-out"});
    EXPECT_EQ(json.status, 1);
    auto summary = nlohmann::json::parse(lastLine(json.out))["summary"];
    EXPECT_EQ(summary["conforming"], 1);
    EXPECT_EQ(summary["not_conforming"], 1);
    EXPECT_EQ(summary["rules"], (nlohmann::json::array({{{"rule", "6.1.3-3"}, {"files", 1}}})));

    fs::remove(dir.file("in") / "bad.pdf");
    EXPECT_EQ(runRestor(dir, {"--check", dir.file("in").string()}).status, 0);
}

} // namespace
