#pragma once
// Builders for small PDFs made in code, shared by the engine and command-line tests.

#include <filesystem>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace nuvra::testing {

// A fresh document with a catalog, an empty page tree and no pages.
std::unique_ptr<QPDF> newEmptyPdf();
// Appends a page (MediaBox 0 0 612 792) with the given content and resources; returns it.
QPDFObjectHandle addPage(QPDF& pdf, const std::string& content,
                         QPDFObjectHandle resources = QPDFObjectHandle::newDictionary());
// A Type1 font dictionary for a standard font name, not embedded (indirect).
QPDFObjectHandle addType1Font(QPDF& pdf, const std::string& baseFont);
// Serialises (no encryption, no object streams unless asked).
std::string writePdf(QPDF& pdf, bool objectStreams = false);
// A one-page document saying "Hello" in Helvetica.
std::string helloPdf();

// A temporary folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // `name` is UTF-8 text.
    std::filesystem::path file(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

} // namespace nuvra::testing

namespace nuvra::testing {
// `plain` re-written with AES-256 encryption; an empty user password opens it.
std::string encryptPdf(const std::string& plain, const std::string& userPassword,
                       const std::string& ownerPassword);
} // namespace nuvra::testing
