#include "util/diag_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "util/app_data.h"
#include "util/format.h"
#include "util/rotating_writer.h"
#include "util/text_escape.h"

namespace nuvra::util {
namespace {

constexpr const char* kLogFolderName = "NuvraPDFFix";
constexpr const char* kLogFileName = "debug.log";

// The process-wide logger. One mutex orders every line across standard output and the file.
struct GlobalLog {
    std::mutex mutex;
    std::unique_ptr<RotatingWriter> file;

    ~GlobalLog() {
        // At process exit: close the file and join its clean-up thread; later lines (from
        // threads still running) reach standard output only.
        std::lock_guard<std::mutex> lock(mutex);
        file.reset();
    }
};

GlobalLog& globalLog() {
    static GlobalLog log;
    return log;
}

std::string_view lastPathElement(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::filesystem::path diagLogFolder() { return userDataFolder() / kLogFolderName; }

void InitGlobalLogger() {
    {
        GlobalLog& log = globalLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.file) return;
        auto folder = diagLogFolder();
        makeDirectories(folder, 0755); // a failure shows again, and is ignored, at the first write
        log.file = std::make_unique<RotatingWriter>(folder / kLogFileName);
    }
    diagWrite(__FILE__, __LINE__, "--- Inizializzazione Logger Globale ---");
}

std::string formatDiagLine(const std::tm& local, std::string_view file, int line,
                           std::string_view message) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::string out;
    out.reserve(message.size() + 64);
    out += stamp;
    out += ' ';
    out += lastPathElement(file);
    out += ':';
    out += std::to_string(line);
    out += ": ";
    // One line whatever the message holds; a single final line end is the line's own.
    if (message.ends_with('\n')) message.remove_suffix(1);
    out += escapeControlCharacters(message);
    out += '\n';
    return out;
}

void diagWrite(const char* file, int line, std::string_view message) {
    std::time_t now = std::time(nullptr);
    const std::tm local = platform::localTime(now).fields;
    const std::string text = formatDiagLine(local, file ? file : "", line, message);

    GlobalLog& log = globalLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    // The two destinations are independent: a closed or missing console does not stop the file.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        std::clearerr(stdout);
    if (log.file) (void)log.file->write(text);
}

void diagWritef(const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = vformat(fmt, args);
    va_end(args);
    diagWrite(file, line, message);
}

} // namespace nuvra::util
