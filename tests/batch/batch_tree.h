#pragma once
// Generated input trees for the batch tests: good PDFs made with QPDF, damaged and encrypted
// ones, nested folders, names with blanks and non-ASCII letters, a file that is not a PDF, and
// the fault cases (a compression bomb, a document that keeps a worker busy for seconds).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/raw_pdf.h"

namespace nuvra::batch::testing {

namespace fs = std::filesystem;

// A document of `pages` pages, each with `lines` lines of text naming `label`.
inline std::string textPdf(const std::string& label, int pages = 1, int lines = 3) {
    using namespace nuvra::testing;
    auto pdf = newEmptyPdf();
    auto resources = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", addType1Font(*pdf, "Helvetica"));
    fonts.replaceKey("/F2", addType1Font(*pdf, "Times-Roman"));
    resources.replaceKey("/Font", fonts);
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT\n/F1 11 Tf\n14 TL\n72 760 Td\n";
        for (int l = 0; l < lines; ++l)
            content += std::string(l % 2 ? "/F2 11 Tf " : "/F1 11 Tf ") + "(" + label +
                       " pagina " + std::to_string(p + 1) + " riga " + std::to_string(l + 1) +
                       ") Tj T*\n";
        content += "ET\n";
        addPage(*pdf, content, resources);
    }
    return writePdf(*pdf);
}

// A page whose content stream inflates to `size` bytes.
inline std::string bombPdf(std::size_t size) {
    using namespace nuvra::testing;
    return rawPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << >> >>"},
                   {4, rawStream("/Filter /FlateDecode", deflatedZeros(size))}});
}

struct TreeFile {
    std::string relative;
    bool convertible; // what a single-file run is expected to do with it
};

// The mixed tree: `good` good files spread over nested folders plus the awkward cases. Returns
// every PDF written (the non-PDF file is not listed).
inline std::vector<TreeFile> makeTree(const fs::path& root, int good = 14) {
    using nuvra::testing::writeFile;
    std::vector<TreeFile> files;
    auto put = [&](const std::string& relative, const std::string& bytes, bool convertible) {
        const fs::path path = root / nuvra::platform::toPath(relative); // UTF-8 names
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        files.push_back({relative, convertible});
    };
    const char* folders[] = {"", "lettere/", "lettere/2024/", "lettere/2024/marzo/", "atti/"};
    for (int i = 0; i < good; ++i)
        put(std::string(folders[i % 5]) + "doc" + std::to_string(i) + ".pdf",
            textPdf("Documento " + std::to_string(i), 1 + i % 3), true);
    put("spazi e accenti/lettera n° 1 – perché.pdf", textPdf("Perché"), true);
    put("日本語/文書.PDF", textPdf("Bunsho"), true);
    put("a b/c d.Pdf", textPdf("Spazi", 2), true);
    put("rovinati/non-un-pdf.pdf", "%PDF-1.4\nquesto non è un PDF\n", false);
    put("rovinati/vuoto.pdf", "", false);
    const std::string plain = textPdf("Segreto");
    put("cifrato.pdf", nuvra::testing::encryptPdf(plain, "utente", "proprietario"), false);
    writeFile(root / "note.txt", "non un PDF");
    return files;
}

} // namespace nuvra::batch::testing
