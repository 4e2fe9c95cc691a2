/*
 * Builds small PDFs in memory with qpdf and handles the files and temporary folders tests put them
 * in. A test starts from an empty document, adds fonts and pages to it, and serialises it to a
 * string, which can then be written to disk or encrypted. The builders hand back indirect objects,
 * so a caller can go on changing what is already part of the document.
 */
#include "support/pdf_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/paths.h"

namespace nuvra::testing {

std::unique_ptr<QPDF> newEmptyPdf() {
    auto pdf = std::make_unique<QPDF>();
    pdf->emptyPDF();
    pdf->setSuppressWarnings(true);
    return pdf;
}

QPDFObjectHandle addPage(QPDF& pdf, const std::string& content, QPDFObjectHandle resources) {
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    // Made indirect before it joins the page tree, so the returned handle and the tree refer to
    // the same object. The `false` below appends the page instead of putting it first.
    auto indirect = pdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect;
}

QPDFObjectHandle addType1Font(QPDF& pdf, const std::string& baseFont) {
    auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>");
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + baseFont));
    return pdf.makeIndirectObject(font);
}

std::string writePdf(QPDF& pdf, bool objectStreams) {
    QPDFWriter w(pdf);
    w.setOutputMemory();
    // A fixed /ID instead of one derived from the time, so the same document gives the same bytes
    // on each run.
    w.setStaticID(true);
    if (objectStreams) w.setObjectStreamMode(qpdf_o_generate);
    w.write();
    // The buffer is there only after write(); its bytes are copied out with their length, since a
    // PDF may hold zero bytes.
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

std::string helloPdf() {
    auto pdf = newEmptyPdf();
    auto resources = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", addType1Font(*pdf, "Helvetica"));
    resources.replaceKey("/Font", fonts);
    // The name /F1 has to match the key in the /Font resources above, or the text has no font.
    addPage(*pdf, "BT\n/F1 24 Tf\n72 700 Td\n(Hello) Tj\nET\n", resources);
    return writePdf(*pdf);
}

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: random names until one is new (create_directory is false for an existing one).
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("nuvra-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) m_path = candidate;
    }
    if (m_path.empty()) throw std::runtime_error("no new temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvra-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and `pattern`
    // then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
#endif
}

std::filesystem::path TempDir::file(const std::string& name) const {
    return m_path / platform::toPath(name);
}

TempDir::~TempDir() {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode matters on Windows, where text mode would turn each \n into \r\n and shift the
    // offsets in a PDF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // An empty file, or one that cannot be opened, gives an empty string.
    ss << in.rdbuf();
    return ss.str();
}

} // namespace nuvra::testing

namespace nuvra::testing {
std::string encryptPdf(const std::string& plain, const std::string& userPassword,
                       const std::string& ownerPassword) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so `plain` has to stay alive until write()
    // is done.
    pdf.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter w(pdf);
    w.setOutputMemory();
    // Every permission is granted, full printing included, and the metadata is encrypted along
    // with the rest.
    w.setR6EncryptionParameters(userPassword.c_str(), ownerPassword.c_str(), true, true, true, true,
                                true, true, qpdf_r3p_full, true);
    w.write();
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}
} // namespace nuvra::testing
