/*
 * Builds a small JSON record of one conversion and puts it on disk in one step. GenerateLogReceipt
 * turns the time into local fields, reduces both paths to their last element, serializes the
 * record in memory and hands the bytes to writeWholeFile, which fills a temporary file, syncs it
 * and renames it over the target. Text values pass through jsonEscape, so a file name or message
 * with odd bytes can't break the JSON. The only state shared between calls is the atomic counter
 * that keeps temporary names apart.
 */
#include "util/receipt.h"

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"

namespace nuvra::util {

namespace {

// Length of the valid UTF-8 sequence starting `text`, or 0 when it does not start with one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unconditionally, so `text` must not be empty; the loop in jsonEscape
    // guarantees that.
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;  // overlong
        if (lead == 0xed) high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;  // overlong
        if (lead == 0xf4) high = 0x8f; // beyond U+10FFFF
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, since the view may end in the middle of a
    // sequence.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return length;
}

} // namespace

Status writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    // A temporary name beside the target (the same file system, so the rename is atomic), unique
    // to this process and call.
    static std::atomic<unsigned> sequence{0};
    const std::string temp = path + ".tmp-" + std::to_string(platform::currentProcessId()) + "-" +
                             std::to_string(sequence.fetch_add(1));
    // O_EXCL turns a name that already exists into an error instead of overwriting that file. A
    // failure here has created nothing, so it returns without the clean-up in failWith.
    int fd = platform::openFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<int>(mode));
    if (fd < 0) return fail(format("open %s: %s", path.c_str(), std::strerror(errno)));
    // The error number comes in as a value because close and removeFile may change errno before
    // the message is built. Messages name `path`, which the caller knows, not the temporary file.
    auto failWith = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        platform::removeFile(temp);
        return fail(format("%s %s: %s", what, path.c_str(), std::strerror(err)));
    };
    if (platform::writeFully(fd, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
        return failWith("write", errno);
    // Synced before the rename; otherwise a crash could leave the final name on a file whose
    // contents never reached the disk.
    if (platform::syncDescriptor(fd) != 0) return failWith("sync", errno);
    int closed = ::close(fd);
    // Cleared before the result is checked, so that failWith doesn't close the same number again;
    // another thread may already have been given it.
    fd = -1;
    if (closed != 0) return failWith("close", errno);
    if (platform::renameReplacing(temp, path) != 0) return failWith("rename", errno);
    return {};
}

std::string jsonEscape(std::string_view text, bool htmlSafe) {
    std::string out;
    out.reserve(text.size() + 8);
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            // JSON is UTF-8: a byte that is not part of valid UTF-8 (a file name in another
            // encoding) becomes the replacement character.
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const char ch = text.front();
        text.remove_prefix(1);
        // Only ASCII gets this far, as longer sequences and invalid bytes were consumed above.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || (htmlSafe && (c == '<' || c == '>' || c == '&'))) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string lastElement(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    auto slash = path.find_last_of("/\\");
    // A lone "/" is returned as it is, where the cut below would leave an empty text. "C:/out/"
    // has already lost its last slash and gives "out".
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string formatRfc3339(const std::tm& local, long utcOffsetSeconds) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = stamp;
    if (utcOffsetSeconds == 0) return out + "Z";
    char sign = utcOffsetSeconds < 0 ? '-' : '+';
    // Works on the absolute value so that quotient and remainder aren't negative: -12600 seconds
    // gives 210 minutes and "-03:30". Odd seconds of an offset are dropped.
    long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char offset[48];
    std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return out + offset;
}

std::string serializeReceipt(const LogReceipt& r) {
    // The key is written unescaped and so has to be a plain literal; only the value is escaped.
    auto member = [](const char* key, const std::string& value) {
        return std::string("  \"") + key + "\": \"" + jsonEscape(value, true) + "\"";
    };
    std::string out = "{\n";
    out += member("timestamp", r.Timestamp) + ",\n";
    out += member("input_file", r.InputFile) + ",\n";
    out += member("output_file", r.OutputFile) + ",\n";
    out += member("status", r.Status) + ",\n";
    // Each member before the last brings its own comma, so this list can be left out without
    // upsetting the punctuation.
    if (!r.BrokenRules.empty()) {
        out += "  \"pdfa_rules_broken\": [";
        for (std::size_t i = 0; i < r.BrokenRules.size(); ++i)
            out += (i ? ", \"" : "\"") + jsonEscape(r.BrokenRules[i], true) + "\"";
        out += "],\n";
    }
    out += member("pdfa_level", r.PDFALevel) + ",\n";
    out += std::string("  \"pdfua_applied\": ") + (r.PDFUA ? "true" : "false") + ",\n";
    out += member("software", r.Software) + "\n";
    out += "}";
    return out;
}

Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua,
                          std::chrono::system_clock::time_point now,
                          const std::vector<std::string>& brokenRules) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const platform::LocalTime local = platform::localTime(seconds);

    LogReceipt receipt;
    receipt.Timestamp = formatRfc3339(local.fields, local.utcOffsetSeconds);
    receipt.InputFile = lastElement(inputPath);
    receipt.OutputFile = lastElement(outputPath);
    receipt.Status = status;
    receipt.PDFALevel = level;
    receipt.PDFUA = pdfua;
    receipt.BrokenRules = brokenRules;
    const std::string bytes = serializeReceipt(receipt);

    // The suffix is added to the full output name, so "a.pdf" gets "a.pdf.receipt.json" and a
    // second run with the same output replaces the first receipt.
    return writeWholeFile(outputPath + ".receipt.json", bytes, 0644);
}

Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua,
                          const std::vector<std::string>& brokenRules) {
    // The time argument selects the overload above, which does the work.
    return GenerateLogReceipt(inputPath, outputPath, status, level, pdfua,
                              std::chrono::system_clock::now(), brokenRules);
}

} // namespace nuvra::util
