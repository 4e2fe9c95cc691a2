#include "util/receipt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nuvra::util {

std::string jsonEscape(std::string_view text, bool htmlSafe) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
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
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string formatRfc3339(const std::tm& local, long utcOffsetSeconds) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = stamp;
    if (utcOffsetSeconds == 0) return out + "Z";
    char sign = utcOffsetSeconds < 0 ? '-' : '+';
    long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char offset[48];
    std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return out + offset;
}

std::string serializeReceipt(const LogReceipt& r) {
    auto member = [](const char* key, const std::string& value) {
        return std::string("  \"") + key + "\": \"" + jsonEscape(value, true) + "\"";
    };
    std::string out = "{\n";
    out += member("timestamp", r.Timestamp) + ",\n";
    out += member("input_file", r.InputFile) + ",\n";
    out += member("output_file", r.OutputFile) + ",\n";
    out += member("status", r.Status) + ",\n";
    out += member("pdfa_level", r.PDFALevel) + ",\n";
    out += std::string("  \"pdfua_applied\": ") + (r.PDFUA ? "true" : "false") + ",\n";
    out += member("software", r.Software) + "\n";
    out += "}";
    return out;
}

Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua,
                          std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);

    LogReceipt receipt;
    receipt.Timestamp = formatRfc3339(local, local.tm_gmtoff);
    receipt.InputFile = lastElement(inputPath);
    receipt.OutputFile = lastElement(outputPath);
    receipt.Status = status;
    receipt.PDFALevel = level;
    receipt.PDFUA = pdfua;
    const std::string bytes = serializeReceipt(receipt);

    const std::string path = outputPath + ".receipt.json";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(format("open %s: %s", path.c_str(), std::strerror(errno)));
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(format("write %s: %s", path.c_str(), std::strerror(err)));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(format("close %s: %s", path.c_str(), std::strerror(errno)));
    return {};
}

Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua) {
    return GenerateLogReceipt(inputPath, outputPath, status, level, pdfua,
                              std::chrono::system_clock::now());
}

} // namespace nuvra::util
