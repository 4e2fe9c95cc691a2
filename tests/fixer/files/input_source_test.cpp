// The facade's input file source, checked against the library's in-memory source: the parser
// must see the same bytes, positions and line ends whichever source reads the file.
#include "fixer/files/input_source.h"

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"

using nuvra::fixer::PdfFileSource;

namespace {

// An open file holding `bytes`, closed at the end of the test.
struct OpenFile {
    nuvra::testing::TempDir dir;
    int fd = -1;
    explicit OpenFile(const std::string& bytes) {
        nuvra::testing::writeFile(dir.file("input.pdf"), bytes);
        fd = nuvra::platform::openFile(nuvra::platform::pathText(dir.file("input.pdf")),
                                       O_RDONLY | O_CLOEXEC);
    }
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

// Text with short and long lines and every kind of line end, across several read windows.
std::string sampleBytes(std::mt19937& random, size_t size) {
    const char alphabet[] = "abc xyz 012 <</Type>> \r\n\r\r\n\n\n(\\) %";
    std::string bytes;
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> longRun(0, 40);
    while (bytes.size() < size) {
        // Now and then a long stretch without a line end (longer than a search chunk).
        if (longRun(random) == 0) bytes.append(5000, 'q');
        bytes += alphabet[pick(random)];
    }
    bytes.resize(size);
    return bytes;
}

} // namespace

TEST(PdfFileSource, BehavesLikeTheLibrarysInMemorySourceUnderRandomOperations) {
    std::mt19937 random(20261215);
    const std::string bytes = sampleBytes(random, 300 * 1024);
    OpenFile file(bytes);
    ASSERT_GE(file.fd, 0);
    PdfFileSource ours("input.pdf", file.fd);
    auto copy = std::make_unique<Buffer>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
    BufferInputSource reference("input.pdf", copy.release(), true);

    const qpdf_offset_t size = static_cast<qpdf_offset_t>(bytes.size());
    std::uniform_int_distribution<int> operation(0, 7);
    std::uniform_int_distribution<qpdf_offset_t> anywhere(0, size + 10);
    std::uniform_int_distribution<qpdf_offset_t> nearby(-300, 300);
    const size_t lengths[] = {1, 7, 128, 4096, 40000, 100000, 400000};
    std::uniform_int_distribution<size_t> lengthPick(0, std::size(lengths) - 1);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (operation(random)) {
        case 0: {
            qpdf_offset_t to = anywhere(random);
            ours.seek(to, SEEK_SET);
            reference.seek(to, SEEK_SET);
            break;
        }
        case 1: {
            qpdf_offset_t by = nearby(random);
            if (ours.tell() + by < 0) by = -ours.tell();
            ours.seek(by, SEEK_CUR);
            reference.seek(by, SEEK_CUR);
            break;
        }
        case 2: {
            qpdf_offset_t back = -std::min<qpdf_offset_t>(anywhere(random), size);
            ours.seek(back, SEEK_END);
            reference.seek(back, SEEK_END);
            break;
        }
        case 3:
        case 4: {
            size_t length = lengths[lengthPick(random)];
            std::string a(length, '\0'), b(length, '\0');
            size_t gotA = ours.read(a.data(), length);
            size_t gotB = reference.read(b.data(), length);
            ASSERT_EQ(gotA, gotB);
            ASSERT_TRUE(a.compare(0, gotA, b, 0, gotB) == 0) << "different bytes";
            ASSERT_EQ(ours.getLastOffset(), reference.getLastOffset());
            break;
        }
        case 5:
            if (ours.tell() > 0) {
                ours.unreadCh('x');
                reference.unreadCh('x');
            }
            break;
        case 6:
            ASSERT_EQ(ours.findAndSkipNextEOL(), reference.findAndSkipNextEOL());
            break;
        case 7:
            ours.rewind();
            reference.rewind();
            break;
        }
        ASSERT_EQ(ours.tell(), reference.tell());
    }
}

TEST(PdfFileSource, LineEndsAndBounds) {
    // A run of CR and LF is skipped whole, also when it straddles a search chunk; the result is
    // the offset of its first byte; without a line end the end of the file is reached.
    struct Case {
        std::string bytes;
        qpdf_offset_t start, eol, after;
    };
    const std::string pad(4095, 'a');
    const Case cases[] = {
        {"ab\r\ncd", 0, 2, 4},
        {"ab\n\n\r\rcd", 1, 2, 6},
        {"abcd", 0, 4, 4},
        {pad + "\r\n\nz", 0, 4095, 4098},
        {"x\r\n", 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size() > 20 ? "long line" : c.bytes);
        OpenFile file(c.bytes);
        PdfFileSource source("input.pdf", file.fd);
        source.seek(c.start, SEEK_SET);
        EXPECT_EQ(source.findAndSkipNextEOL(), c.eol);
        EXPECT_EQ(source.tell(), c.after);
    }

    OpenFile file("%PDF-1.7\n");
    PdfFileSource source("input.pdf", file.fd);
    EXPECT_THROW(source.seek(-1, SEEK_SET), std::runtime_error);
    EXPECT_THROW(source.seek(-10, SEEK_END), std::runtime_error);
    EXPECT_EQ(source.tell(), 0);
    source.seek(100, SEEK_SET); // past the end: reads give nothing
    char ch = 0;
    EXPECT_EQ(source.read(&ch, 1), 0u);
    EXPECT_THROW(PdfFileSource("closed", -1), std::runtime_error);
}
