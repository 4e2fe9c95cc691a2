/*
 * Serves the PDF parser's reads from an open descriptor through one 64 KiB window. A read first
 * copies what the window holds at the current position, then gets the rest from the file, through
 * a refilled window or directly. Seeking and stepping back change only the position, so the window
 * stays usable across jumps within it. The size taken at construction bounds reads and anchors
 * seeks from the end.
 */
#include "fixer/files/input_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"

namespace nuvra::fixer {
namespace {

// Large enough that the tokenizer's small reads almost always hit it, small enough to be
// negligible next to the parsed objects.
constexpr size_t kWindowSize = 64 * 1024;

} // namespace

PdfFileSource::PdfFileSource(std::string name, int fd)
    : m_name(std::move(name)), m_fd(fd), m_window(kWindowSize) {
    platform::FileStatus info;
    if (platform::statDescriptor(fd, info) != 0)
        throw std::runtime_error(m_name + ": cannot read the file size: " + std::strerror(errno));
    m_size = static_cast<qpdf_offset_t>(info.size);
}

size_t PdfFileSource::readAt(qpdf_offset_t offset, char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        // A positioned read may return fewer bytes than asked, so the loop goes on until the
        // request is filled or 0 marks the end of the file.
        const long long n = platform::readAt(m_fd, buffer + done, length - done,
                                             static_cast<std::uint64_t>(offset) + done);
        if (n < 0) throw std::runtime_error(m_name + ": read error: " + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t PdfFileSource::read(char* buffer, size_t length) {
    last_offset = std::min(m_position, m_size);
    if (m_position >= m_size || length == 0) return 0;
    length = std::min(length, static_cast<size_t>(m_size - m_position));

    size_t copied = 0;
    const qpdf_offset_t windowEnd = m_windowStart + static_cast<qpdf_offset_t>(m_windowLength);
    // With the window covering 0 to 65536, a read of 100 bytes at 65500 takes 36 here; the other
    // 64 come from a window refilled at 65536.
    if (m_position >= m_windowStart && m_position < windowEnd) {
        copied = std::min(length, static_cast<size_t>(windowEnd - m_position));
        std::memcpy(buffer, m_window.data() + (m_position - m_windowStart), copied);
    }
    if (copied < length) {
        const qpdf_offset_t from = m_position + static_cast<qpdf_offset_t>(copied);
        const size_t rest = length - copied;
        // From 32768 bytes up, the read goes past the window, which keeps its old range.
        if (rest >= kWindowSize / 2) {
            copied += readAt(from, buffer + copied, rest); // stream data: no detour
        } else {
            m_windowStart = from;
            m_windowLength = readAt(from, m_window.data(), m_window.size());
            const size_t more = std::min(rest, m_windowLength);
            std::memcpy(buffer + copied, m_window.data(), more);
            copied += more;
        }
    }
    m_position += static_cast<qpdf_offset_t>(copied);
    return copied;
}

void PdfFileSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m_position; break;
    case SEEK_END: base = m_size; break;
    default: throw std::logic_error(m_name + ": invalid seek origin");
    }
    // The subtraction runs only for a positive offset, so neither test can overflow. A target past
    // the end is accepted; read then returns 0 there.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw std::runtime_error(m_name + ": seek outside the file");
    m_position = base + offset;
}

void PdfFileSource::unreadCh(char) {
    // The character is ignored: the file still holds it, so stepping back is enough to read it
    // again.
    if (m_position > 0) --m_position;
}

qpdf_offset_t PdfFileSource::findAndSkipNextEOL() {
    // Offset of the next CR or LF; the position ends after the run of CR and LF there (or at the
    // end of the file, which is also the result when there is none).
    char buffer[4096];
    while (true) {
        const qpdf_offset_t start = m_position;
        const size_t length = read(buffer, sizeof buffer);
        if (length == 0) {
            m_position = std::min(m_position, m_size); // never left beyond the end
            return m_position;
        }
        const char* end = buffer + length;
        const char* eol = std::find_if(static_cast<const char*>(buffer), end,
                                       [](char c) { return c == '\r' || c == '\n'; });
        if (eol == end) continue;
        const qpdf_offset_t result = start + (eol - buffer);
        // Drops back from the end of the block to just after the first line-end character. For
        // "ab\r\ncd" read from 0, the result is 2 and the position ends at 4.
        m_position = result + 1;
        char ch = 0;
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') {
                unreadCh(ch);
                break;
            }
        }
        return result;
    }
}

} // namespace nuvra::fixer
