#include "fixer/fixer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixer/accessibility/accessibility.h"
#include "fixer/annotations/annotations.h"
#include "fixer/checks/integrity.h"
#include "fixer/checks/output_verdict.h"
#include "fixer/checks/preflight.h"
#include "fixer/colour/default_cmyk.h"
#include "fixer/conformance/conformance.h"
#include "fixer/files/safe_file.h"
#include "fixer/fonts/fonts.h"
#include "fixer/fonts/subset.h"
#include "fixer/images/images.h"
#include "fixer/log/logger.h"
#include "fixer/metadata/metadata.h"
#include "fixer/pdf/document.h"
#include "fixer/streams/stream_repair.h"

namespace nuvra::fixer {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// True when `path` names the already open file `file` (same device and inode).
bool sameFile(FILE* file, const std::string& path) {
    struct stat opened {}, named {};
    if (::fstat(::fileno(file), &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Checks the written file against PDF/A-2 at the level converted to, once the document, written
// and no longer needed, is freed: the check then reuses the memory the conversion held instead
// of touching new pages, which costs more than the freeing it could overlap with.
Status verifyAfterFreeing(const std::string& writtenPath, rules::Level level, PdfDocument&& doc) {
    { PdfDocument freed = std::move(doc); }
    return verifyOutputFile(writtenPath, level);
}

} // namespace

Status runStages(PdfDocument& doc, ConversionOptions& options) {
    // A stage may skip an item it cannot decode and go on; an item that passed the decoding
    // budget (a compression bomb) ends the conversion all the same, under that stage's context.
    auto checked = [&doc](const char* context, const Status& r) -> Status {
        if (!r) return fail(context, r.error());
        if (auto const& over = doc.decodeLimitError()) return fail(context, *over);
        return {};
    };
    if (auto r = checked("initial validation failed", validatePDF(doc, options)); !r) return r;
    // New objects are numbered after the highest one: a file that already uses the highest
    // number leaves no room for them.
    if (doc.tableSize() > std::numeric_limits<int>::max())
        return fail("initial validation failed",
                    Error(format("the file uses object number %d, the highest there is: no object "
                                 "can be added",
                                 std::numeric_limits<int>::max())));
    if (auto r = checked("error repairing damaged streams", repairStreams(doc)); !r) return r;
    // Programs embedded from here on are ours (the library numbers no object past the highest).
    const int firstNewObject = static_cast<int>(
        std::min<std::int64_t>(doc.tableSize(), std::numeric_limits<int>::max()));
    if (auto r = checked("error processing fonts", processFonts(doc, options)); !r) return r;
    if (auto r = checked("error processing images and colors", processImagesAndColors(doc, options));
        !r)
        return r;
    if (auto r = checked("error inserting metadata", processMetadata(doc, options)); !r) return r;
    if (auto r = checked("error cleaning annotations", processAnnotations(doc, options)); !r)
        return r;
    // DeviceCMYK is not covered by the sRGB output intent: it is described with a CMYK profile
    // once the annotation stage has drawn and flattened the appearances that may use it.
    if (auto r = checked("error processing images and colors", colour::describeDeviceCmyk(doc)); !r)
        return r;
    if (auto r = checked("error enforcing PDF/A rules", enforceConformanceRules(doc, options)); !r)
        return r;
    if (options.ApplyPDFUA) {
        info("Applying PDF/UA-1 specific fixes (Artifacts and Alternative Text)...");
        if (auto r = fixArtifacts(doc, options.MaxDepth, options.SkiaGenerated); !r)
            warn("unable to apply some PDF/UA fixes: %s", r.error().message().c_str());
        if (auto const& over = doc.decodeLimitError())
            return fail("unable to apply some PDF/UA fixes", *over);
    }
    if (options.SubsetFonts) (void)subsetEmbeddedFonts(doc, firstNewObject);
    if (options.Optimize) {
        info("Optimizing PDF structure...");
        if (auto r = doc.optimize(); !r)
            warn("unable to optimize PDF: %s", r.error().message().c_str());
    }
    return {};
}

rules::Level checkedLevel(const ConversionOptions& options) {
    return rules::parseLevel(options.Conformance).value_or(rules::Level::B);
}

Result<std::string> convertInMemory(std::string bytes, ConversionOptions options) {
    auto parsed = PdfDocument::parseMemory("input", std::move(bytes));
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;
    if (auto r = checkDocumentIntegrity(doc, options.MaxDepth); !r)
        return fail("error reading PDF context", r.error());
    if (auto r = runStages(doc, options); !r) return std::unexpected(r.error());
    auto written = doc.writeToMemory();
    if (!written) return fail("error writing PDF", written.error());
    if (auto verified = verifyOutputBytes(*written, checkedLevel(options)); !verified)
        return fail("error checking the output", verified.error());
    return written;
}

Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               ConversionOptions options) {
    info("Starting pipeline for %s...", inputPath.c_str());

    // Neither path may lead to a FIFO, device or folder: reading or writing one could block
    // forever or destroy something that is not ours. Both are checked before any work.
    auto inputFd = openRegularFileForReading(inputPath);
    if (!inputFd) return fail("unable to open input file", inputFd.error());
    // The input stays open until the call returns; the parser reads from it lazily.
    FileHandle input(::fdopen(*inputFd, "rb"));
    if (!input) {
        Error cause(format("open %s: %s", inputPath.c_str(), std::strerror(errno)));
        ::close(*inputFd);
        return fail("unable to open input file", cause);
    }
    if (auto ok = checkOutputPath(outputPath); !ok)
        return fail("unable to create output file", ok.error());

    auto parsed = PdfDocument::parseFile(inputPath, input.get());
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;
    if (!doc.repairNotes().empty()) {
        std::string notes = doc.repairNotes();
        if (notes.size() > 600) notes = notes.substr(0, 600) + "...";
        warn("the input file is damaged and was repaired while reading: %s", notes.c_str());
    }
    if (auto r = checkDocumentIntegrity(doc, options.MaxDepth); !r)
        return fail("error reading PDF context", r.error());

    if (auto r = runStages(doc, options); !r) return r;

    // The whole conversion ran in memory; nothing is written over the input. Besides the
    // identical path text, an output path that reaches the input file itself (another spelling,
    // a link) is refused too: replacing it would destroy the input.
    if (inputPath == outputPath || sameFile(input.get(), outputPath))
        return fail("input and output paths cannot be the same");

    info("Generating output file in %s...", outputPath.c_str());
    // The document goes into a temporary file beside the output, which replaces the output path
    // only when complete: a failure at any point leaves an earlier file there as it was.
    auto out = SafeOutputFile::create(outputPath);
    if (!out) return fail("unable to create output file", out.error());
    if (auto written = doc.write(out->stream(), outputPath); !written)
        return fail("error writing PDF", written.error());
    if (auto flushed = out->flush(); !flushed) return fail("error writing PDF", flushed.error());
    // Success is reported only for a file that passes the PDF/A-2 check; a file that does not
    // never reaches the output path.
    if (auto verified = verifyAfterFreeing(out->temporaryPath(), checkedLevel(options), std::move(doc));
        !verified)
        return fail("error checking the output", verified.error());
    if (auto closed = out->commit(); !closed) return fail("error closing output file", closed.error());
    return {};
}

} // namespace nuvra::fixer
