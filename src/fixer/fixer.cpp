#include "fixer/fixer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixer/cleanup.h"
#include "fixer/fonts.h"
#include "fixer/fonts/subset.h"
#include "fixer/images.h"
#include "fixer/logger.h"
#include "fixer/metadata.h"
#include "fixer/pdf_document.h"
#include "fixer/preflight.h"
#include "fixer/uafix.h"

namespace nuvra::fixer {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

Error systemError(int err) { return Error(std::strerror(err)); }

// True when `path` names the already open file `file` (same device and inode).
bool sameFile(FILE* file, const std::string& path) {
    struct stat opened {}, named {};
    if (::fstat(::fileno(file), &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

Status runStages(PdfDocument& doc, ConversionOptions& options) {
    if (auto r = validatePDF(doc, options); !r) return fail("initial validation failed", r.error());
    const int firstNewObject = doc.tableSize(); // programs embedded from here on are ours
    if (auto r = processFonts(doc, options); !r) return fail("error processing fonts", r.error());
    if (auto r = processImagesAndColors(doc, options); !r)
        return fail("error processing images and colors", r.error());
    if (auto r = processMetadata(doc, options); !r)
        return fail("error inserting metadata", r.error());
    if (auto r = processAnnotations(doc, options); !r)
        return fail("error cleaning annotations", r.error());
    if (options.ApplyPDFUA) {
        info("Applying PDF/UA-1 specific fixes (Artifacts and Alternative Text)...");
        if (auto r = fixArtifacts(doc, options.MaxDepth, options.SkiaGenerated); !r)
            warn("unable to apply some PDF/UA fixes: %s", r.error().message().c_str());
    }
    if (options.SubsetFonts) (void)subsetEmbeddedFonts(doc, firstNewObject);
    if (options.Optimize) {
        info("Optimizing PDF structure...");
        if (auto r = doc.optimize(); !r)
            warn("unable to optimize PDF: %s", r.error().message().c_str());
    }
    return {};
}

Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               ConversionOptions options) {
    info("Starting pipeline for %s...", inputPath.c_str());

    // The input stays open until the call returns; the parser reads from it lazily.
    FileHandle input(std::fopen(inputPath.c_str(), "rb"));
    if (!input) return fail("unable to open input file", Error(format("open %s: %s",
                                inputPath.c_str(), std::strerror(errno))));

    auto parsed = PdfDocument::parseFile(inputPath, input.get());
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;

    if (auto r = runStages(doc, options); !r) return r;

    // The whole conversion ran in memory; nothing is written over the input. Besides the
    // identical path text, an output path that reaches the input file itself (another spelling,
    // a link) is refused too: truncating it would destroy the input while it is still read.
    if (inputPath == outputPath || sameFile(input.get(), outputPath))
        return fail("input and output paths cannot be the same");

    info("Generating output file in %s...", outputPath.c_str());
    int fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail("unable to create output file",
                            Error(format("open %s: %s", outputPath.c_str(), std::strerror(errno))));
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        Error cause = systemError(errno);
        ::close(fd);
        return fail("unable to create output file", cause);
    }
    // The writer hands over a few kilobytes at a time; a larger buffer saves thousands of
    // system calls on a large document.
    std::setvbuf(out, nullptr, _IOFBF, 256 * 1024);

    Status written = doc.write(out, outputPath);
    // Flush and close whatever the outcome; a failed close is reported only after a good write.
    bool flushFailed = std::fflush(out) != 0;
    int flushErr = errno;
    bool closeFailed = std::fclose(out) != 0;
    int closeErr = errno;
    if (!written) return fail("error writing PDF", written.error());
    if (flushFailed) return fail("error closing output file", systemError(flushErr));
    if (closeFailed) return fail("error closing output file", systemError(closeErr));
    return {};
}

} // namespace nuvra::fixer
