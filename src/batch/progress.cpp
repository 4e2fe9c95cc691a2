#include "batch/progress.h"

#include <cstdio>

namespace nuvra::batch {
namespace {

constexpr auto kTerminalInterval = std::chrono::milliseconds(200);
constexpr auto kPlainInterval = std::chrono::seconds(5);

std::string clockText(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

Progress::Progress(std::ostream& err, bool terminal, std::size_t total, std::size_t skipped)
    : m_err(err), m_terminal(terminal), m_total(total), m_skipped(skipped) {}

void Progress::fileDone(bool converted) {
    if (converted) ++m_converted;
    else ++m_notConverted;
}

std::string Progress::line() const {
    const std::size_t done = m_converted + m_notConverted + m_skipped;
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    const std::size_t worked = m_converted + m_notConverted;
    const double rate = elapsed > 0 ? static_cast<double>(worked) / elapsed : 0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu/%zu file: %zu convertiti, %zu non convertiti, %zu saltati, %.1f file/s",
                  done, m_total, m_converted, m_notConverted, m_skipped, rate);
    std::string out = text;
    if (rate > 0 && done < m_total)
        out += ", tempo rimanente " + clockText(static_cast<double>(m_total - done) / rate);
    return out;
}

void Progress::draw() {
    m_lastDrawn = Clock::now();
    if (m_terminal) {
        m_err << "\r\033[K" << line();
        m_lineShown = true;
    } else {
        m_err << line() << "\n";
    }
    m_err.flush();
}

void Progress::tick() {
    if (Clock::now() - m_lastDrawn >= (m_terminal ? Clock::duration(kTerminalInterval)
                                                  : Clock::duration(kPlainInterval)))
        draw();
}

void Progress::clear() {
    if (m_terminal && m_lineShown) {
        m_err << "\r\033[K";
        m_err.flush();
        m_lineShown = false;
        m_lastDrawn = {};
    }
}

void Progress::finish() {
    draw();
    if (m_terminal) {
        m_err << "\n";
        m_err.flush();
        m_lineShown = false;
    }
}

} // namespace nuvra::batch
