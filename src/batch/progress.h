#pragma once
// Progress of a run on standard error: on a terminal one status line rewritten in place, elsewhere
// a plain line every few seconds. Files done of total, converted, not converted, skipped, files
// per second and the time left.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace nuvra::batch {

class Progress {
public:
    Progress(std::ostream& err, bool terminal, std::size_t total, std::size_t skipped);

    void fileDone(bool converted);
    // Writes the line when it is due.
    void tick();
    // Clears the in-place line so that another message can be written; tick() redraws it.
    void clear();
    // The last line, always.
    void finish();

    std::string line() const;

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::ostream& m_err;
    bool m_terminal;
    std::size_t m_total;
    std::size_t m_skipped;
    std::size_t m_converted = 0;
    std::size_t m_notConverted = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDrawn{};
    bool m_lineShown = false;
};

} // namespace nuvra::batch
