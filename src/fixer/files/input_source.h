#pragma once
// Part of the document facade (used by pdf/document.cpp only): the parser's view of an input
// file. The library's own file source asks the C library for the position before every small
// read, and each such query is a system call; on a large document that is a quarter of the whole
// conversion. This source keeps the position itself, reads through a window with positioned
// reads, and reads large ranges straight into the caller's buffer.

#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

namespace nuvra::fixer {

class PdfFileSource final : public InputSource {
public:
    // Reads the open file `fd` (owned, and kept open, by the caller) from its start; `name`
    // appears in the parser's messages. Throws std::runtime_error when the size cannot be read.
    PdfFileSource(std::string name, int fd);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    // Reads up to `length` bytes at `offset` from the file; fewer only at its end.
    size_t readAt(qpdf_offset_t offset, char* buffer, size_t length);

    std::string m_name;
    int m_fd;
    qpdf_offset_t m_size = 0;
    qpdf_offset_t m_position = 0;
    std::vector<char> m_window;
    qpdf_offset_t m_windowStart = 0;
    size_t m_windowLength = 0;
};

} // namespace nuvra::fixer
