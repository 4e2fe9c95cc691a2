#pragma once
// The report of a run, or of every journal of an output folder: counts by outcome, the most
// frequent error messages, the slowest files, bytes in and out, throughput.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/journal.h"

namespace nuvra::batch {

class Summary {
public:
    static constexpr std::size_t kOutcomes = 6;

    // One finished file.
    void add(const JournalRecord& record);
    void addSkippedDone(std::size_t n) { m_skippedDone += n; }
    void addSkippedNotRetried(std::size_t n) { m_skippedNotRetried += n; }
    void addNotPdf(std::size_t n) { m_notPdf += n; }
    void addOutsideTree(std::size_t n) { m_outsideTree += n; }
    void setWallSeconds(double seconds) { m_wallSeconds = seconds; }
    void setInterrupted(bool interrupted) { m_interrupted = interrupted; }
    // The supervisor's own peak resident memory (a run's summary only).
    void setSupervisorPeakKB(std::uint64_t kb) { m_supervisorPeakKB = kb; }

    std::size_t count(Outcome outcome) const { return m_counts[static_cast<std::size_t>(outcome)]; }
    std::size_t finished() const;
    std::size_t notConverted() const { return finished() - count(Outcome::Converted); }
    std::size_t skippedDone() const { return m_skippedDone; }
    std::size_t skippedNotRetried() const { return m_skippedNotRetried; }

    // Italian text, several lines.
    std::string text() const;
    // The same figures as one JSON object.
    nlohmann::ordered_json json() const;

private:
    std::array<std::size_t, kOutcomes> m_counts{};
    std::size_t m_skippedDone = 0;
    std::size_t m_skippedNotRetried = 0;
    std::size_t m_notPdf = 0;
    std::size_t m_outsideTree = 0;
    std::map<std::string, std::size_t> m_errors;
    std::vector<std::pair<double, std::string>> m_slowest; // longest first, a few only
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
    double m_workerSeconds = 0;
    double m_wallSeconds = 0;
    bool m_interrupted = false;
    std::uint64_t m_supervisorPeakKB = 0;
};

// The summary of every journal in `out`/.restor: the latest record of each file counts. Fails
// when there is no journal.
Result<Summary> summariseJournals(const std::string& out);

} // namespace nuvra::batch
