#pragma once
// Processing receipt: a small JSON file beside a conversion's output recording when it ran,
// which files it concerned, its outcome and its settings.

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "util/error.h"

namespace nuvra::util {

struct LogReceipt {
    std::string Timestamp;  // RFC 3339 local time
    std::string InputFile;  // last path element
    std::string OutputFile; // last path element
    std::string Status;     // "SUCCESS" or "ERROR: <message>"
    std::string PDFALevel;  // as the user typed it
    bool PDFUA = false;
    std::vector<std::string> BrokenRules; // rules the output broke ("6.2.11.4.1-1"); written only when any
    std::string Software = "Nuvra PDF Fix (Orvane)";
};

// Writes `<outputPath>.receipt.json` (created or replaced, mode 0644) stamped with the current
// local time. The file appears only complete: a failed write leaves no receipt, and an earlier
// one as it was. `brokenRules`, when the PDF/A-2 check of the output failed, lists the rules.
Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua,
                          const std::vector<std::string>& brokenRules = {});
// The same with the time of writing given.
Status GenerateLogReceipt(const std::string& inputPath, const std::string& outputPath,
                          const std::string& status, const std::string& level, bool pdfua,
                          std::chrono::system_clock::time_point now,
                          const std::vector<std::string>& brokenRules = {});

// Writes `bytes` to `path` through a temporary file beside it, synced and renamed over `path`
// only when complete; on any failure the temporary file is removed. New files get `mode`
// (less the umask).
Status writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode);

// The receipt's exact bytes: two-blank indent, no line end after the closing brace.
std::string serializeReceipt(const LogReceipt& receipt);

// "2025-03-01T14:05:09+01:00" for the local time `local` whose offset from UTC is `utcOffsetSeconds`;
// "Z" in place of a zero offset.
std::string formatRfc3339(const std::tm& local, long utcOffsetSeconds);

// The last element of a path (after the last slash or backslash; trailing ones ignored);
// "." for an empty path.
std::string lastElement(std::string_view path);

// `text` as a JSON string body: quotation mark and backslash escaped, control characters as
// escapes, each byte that is not part of valid UTF-8 as \ufffd, everything else unchanged. With `htmlSafe`, also <, > and & as \u003c, \u003e, \u0026.
std::string jsonEscape(std::string_view text, bool htmlSafe = false);

} // namespace nuvra::util
