#include "batch/summary.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "util/text_escape.h"

namespace nuvra::batch {
namespace {

constexpr std::size_t kSlowestKept = 5;
constexpr std::size_t kErrorsShown = 5;

constexpr const char* kOutcomeLabels[Summary::kOutcomes] = {
    "convertiti", "rifiutati", "non riusciti", "oltre il tempo massimo",
    "terminati in modo anomalo", "oltre la memoria massima"};

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::vector<std::pair<std::string, std::size_t>> topErrors(
    const std::map<std::string, std::size_t>& errors) {
    std::vector<std::pair<std::string, std::size_t>> sorted(errors.begin(), errors.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > kErrorsShown) sorted.resize(kErrorsShown);
    return sorted;
}

// The message with the file's own path put as "<file>", so that files failing for the same
// reason count as one message. A run on Windows names the file with backslashes.
std::string groupedMessage(const std::string& message, const std::string& relative) {
    if (relative.empty()) return message;
    auto at = message.find(relative);
    if (at == std::string::npos && relative.find('/') != std::string::npos) {
        std::string native = relative;
        std::replace(native.begin(), native.end(), '/', '\\');
        at = message.find(native);
    }
    if (at == std::string::npos) return message;
    std::size_t start = at;
    while (start > 0 && message[start - 1] != ' ') --start;
    return message.substr(0, start) + "<file>" + message.substr(at + relative.size());
}

} // namespace

void Summary::add(const JournalRecord& record) {
    ++m_counts[static_cast<std::size_t>(record.outcome)];
    m_bytesIn += record.size;
    if (record.outcome == Outcome::Converted) m_bytesOut += record.outputSize;
    else ++m_errors[groupedMessage(record.message, record.path)];
    m_workerSeconds += record.seconds;
    m_slowest.emplace_back(record.seconds, record.path);
    std::stable_sort(m_slowest.begin(), m_slowest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (m_slowest.size() > kSlowestKept) m_slowest.pop_back();
}

std::size_t Summary::finished() const {
    return std::accumulate(m_counts.begin(), m_counts.end(), std::size_t{0});
}

std::string Summary::text() const {
    std::string out = m_interrupted ? "Riepilogo (esecuzione interrotta):\n" : "Riepilogo:\n";
    out += "  File elaborati: " + std::to_string(finished()) + "\n";
    for (std::size_t k = 0; k < kOutcomes; ++k)
        if (m_counts[k] > 0 || k == 0)
            out += "    " + std::string(kOutcomeLabels[k]) + ": " + std::to_string(m_counts[k]) + "\n";
    out += "  Saltati perché già convertiti: " + std::to_string(m_skippedDone) + "\n";
    if (m_skippedNotRetried > 0)
        out += "  Saltati perché già non riusciti (--retry-failed per riprovare): " +
               std::to_string(m_skippedNotRetried) + "\n";
    if (m_notPdf > 0) out += "  File non PDF ignorati: " + std::to_string(m_notPdf) + "\n";
    if (m_outsideTree > 0)
        out += "  Collegamenti fuori dalla cartella ignorati: " + std::to_string(m_outsideTree) +
               "\n";
    if (!m_errors.empty()) {
        out += "  Errori più frequenti:\n";
        for (const auto& [message, n] : topErrors(m_errors))
            out += "    " + std::to_string(n) + " × " + util::escapeControlCharacters(message) + "\n";
    }
    if (!m_slowest.empty()) {
        out += "  File più lenti:\n";
        for (const auto& [seconds, path] : m_slowest) {
            char line[48];
            std::snprintf(line, sizeof line, "    %8.2f s  ", seconds);
            out += line + util::escapeControlCharacters(path) + "\n";
        }
    }
    out += "  Dati letti: " + megabytes(m_bytesIn) + ", scritti: " + megabytes(m_bytesOut) + "\n";
    if (m_wallSeconds > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "  Durata: %.1f s, %.2f file al secondo\n", m_wallSeconds,
                      static_cast<double>(finished()) / m_wallSeconds);
        out += line;
    }
    if (m_supervisorPeakKB > 0)
        out += "  Memoria del processo principale: " + megabytes(m_supervisorPeakKB * 1024) + "\n";
    return out;
}

nlohmann::ordered_json Summary::json() const {
    nlohmann::ordered_json j;
    j["finished"] = finished();
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (std::size_t k = 0; k < kOutcomes; ++k)
        counts[outcomeWord(static_cast<Outcome>(k))] = m_counts[k];
    j["outcomes"] = counts;
    j["skipped_done"] = m_skippedDone;
    j["skipped_not_retried"] = m_skippedNotRetried;
    j["not_pdf"] = m_notPdf;
    j["outside_tree"] = m_outsideTree;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& [message, n] : topErrors(m_errors))
        errors.push_back({{"message", message}, {"count", n}});
    j["errors"] = errors;
    nlohmann::ordered_json slowest = nlohmann::ordered_json::array();
    for (const auto& [seconds, path] : m_slowest)
        slowest.push_back({{"path", path}, {"seconds", seconds}});
    j["slowest"] = slowest;
    j["bytes_in"] = m_bytesIn;
    j["bytes_out"] = m_bytesOut;
    j["wall_seconds"] = m_wallSeconds;
    j["files_per_second"] =
        m_wallSeconds > 0 ? static_cast<double>(finished()) / m_wallSeconds : 0.0;
    j["interrupted"] = m_interrupted;
    if (m_supervisorPeakKB > 0) j["supervisor_peak_kb"] = m_supervisorPeakKB;
    return j;
}

Result<Summary> summariseJournals(const std::string& out) {
    const auto files = journalFiles(journalFolder(out));
    if (files.empty()) return fail("nessun registro di conversione in " + journalFolder(out));
    // The latest record of each file wins (by its time, then by reading order).
    std::unordered_map<std::string, JournalRecord> latest;
    for (const auto& file : files) {
        auto read = readJournal(file, [&](JournalRecord&& record) {
            auto [it, inserted] = latest.try_emplace(record.path);
            if (inserted || it->second.time <= record.time) {
                record.sha256.clear();
                record.outputSha256.clear();
                it->second = std::move(record);
            }
        });
        if (!read) return std::unexpected(read.error());
    }
    std::vector<const JournalRecord*> ordered;
    ordered.reserve(latest.size());
    for (const auto& [path, record] : latest) ordered.push_back(&record);
    std::sort(ordered.begin(), ordered.end(),
              [](const JournalRecord* a, const JournalRecord* b) { return a->path < b->path; });
    Summary summary;
    for (const JournalRecord* record : ordered) summary.add(*record);
    return summary;
}

} // namespace nuvra::batch
