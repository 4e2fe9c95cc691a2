#include "fixer/fixer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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
#include "platform/files.h"

namespace nuvra::fixer {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// True when `path` names the already open file `file`.
bool sameFile(FILE* file, const std::string& path) {
    return platform::sameFile(::fileno(file), path);
}

// Checks the written file against PDF/A-2 at the level converted to, once the document, written
// and no longer needed, is freed: the check then reuses the memory the conversion held instead
// of touching new pages, which costs more than the freeing it could overlap with.
Status verifyAfterFreeing(const std::string& writtenPath, rules::Level level, PdfDocument&& doc) {
    { PdfDocument freed = std::move(doc); }
    return verifyOutputFile(writtenPath, level);
}

// New objects are numbered after the highest one: a file that already uses the highest number
// leaves no room for them.
Status checkRoomForNewObjects(PdfDocument& doc, const ConversionOptions&, ConversionRun&) {
    if (doc.tableSize() > std::numeric_limits<int>::max())
        return fail(format("the file uses object number %d, the highest there is: no object can "
                           "be added",
                           std::numeric_limits<int>::max()));
    return {};
}

// Programs embedded from here on are ours (the library numbers no object past the highest).
Status noteFirstNewObject(PdfDocument& doc, const ConversionOptions&, ConversionRun& run) {
    run.firstNewObject = static_cast<int>(
        std::min<std::int64_t>(doc.tableSize(), std::numeric_limits<int>::max()));
    return {};
}

Status optimizeStructure(PdfDocument& doc, const ConversionOptions&, ConversionRun&) {
    return doc.optimize();
}

bool always(const ConversionOptions&) { return true; }
bool pdfUaAsked(const ConversionOptions& options) { return options.ApplyPDFUA; }
bool subsettingAsked(const ConversionOptions& options) { return options.SubsetFonts; }
bool optimisationAsked(const ConversionOptions& options) { return options.Optimize; }

using StageFunction = Status (*)(PdfDocument&, const ConversionOptions&, ConversionRun&);

// What a stage's failure does to the conversion.
enum class OnFailure {
    Fail, // ends the conversion: "<context>: <error>"
    Warn, // a warning "<context>: <error>"; the conversion goes on
    Ignore,
};

struct Stage {
    const char* context;     // the text an error of the stage is nested under
    StageFunction run;
    bool (*wanted)(const ConversionOptions&);
    const char* announcement; // an info line logged before the stage, or null
    OnFailure onFailure;
    // A stage may skip an item it cannot decode and go on; an item that passed the decoding
    // budget (a compression bomb) ends the conversion all the same, under the stage's context.
    bool endsOverDecodingBudget;
};

// The pipeline, in order.
constexpr Stage kStages[] = {
    {"initial validation failed", validatePDF, always, nullptr, OnFailure::Fail, true},
    {"initial validation failed", checkRoomForNewObjects, always, nullptr, OnFailure::Fail, true},
    {"error repairing damaged streams", repairStreams, always, nullptr, OnFailure::Fail, true},
    {"error processing fonts", noteFirstNewObject, always, nullptr, OnFailure::Fail, true},
    {"error processing fonts", processFonts, always, nullptr, OnFailure::Fail, true},
    {"error processing images and colors", processImagesAndColors, always, nullptr,
     OnFailure::Fail, true},
    {"error inserting metadata", processMetadata, always, nullptr, OnFailure::Fail, true},
    {"error cleaning annotations", processAnnotations, always, nullptr, OnFailure::Fail, true},
    // DeviceCMYK is not covered by the sRGB output intent: it is described with a CMYK profile
    // once the annotation stage has drawn and flattened the appearances that may use it.
    {"error processing images and colors", colour::describeDeviceCmyk, always, nullptr,
     OnFailure::Fail, true},
    {"error enforcing PDF/A rules", enforceConformanceRules, always, nullptr, OnFailure::Fail,
     true},
    {"unable to apply some PDF/UA fixes", fixArtifacts, pdfUaAsked,
     "Applying PDF/UA-1 specific fixes (Artifacts and Alternative Text)...", OnFailure::Warn,
     true},
    // Subsetting only makes the output smaller: a font it cannot subset stays whole.
    {"error subsetting fonts", subsetEmbeddedFonts, subsettingAsked, nullptr, OnFailure::Ignore,
     false},
    {"unable to optimize PDF", optimizeStructure, optimisationAsked,
     "Optimizing PDF structure...", OnFailure::Warn, false},
};

// The stages of the pipeline on a document that passed the integrity check.
Status checkAndRunStages(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run) {
    if (auto r = checkDocumentIntegrity(doc, options.MaxDepth); !r)
        return fail("error reading PDF context", r.error());
    return runStages(doc, options, run);
}

} // namespace

Status runStages(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run) {
    for (const Stage& stage : kStages) {
        if (!stage.wanted(options)) continue;
        if (stage.announcement) info("%s", stage.announcement);
        if (auto r = stage.run(doc, options, run); !r) {
            if (stage.onFailure == OnFailure::Fail) return fail(stage.context, r.error());
            if (stage.onFailure == OnFailure::Warn)
                warn("%s: %s", stage.context, r.error().message().c_str());
        }
        if (!stage.endsOverDecodingBudget) continue;
        if (auto const& over = doc.decodeLimitError()) return fail(stage.context, *over);
    }
    return {};
}

Result<std::string> convertInMemory(std::string bytes, const ConversionOptions& options,
                                    ConversionRun run) {
    auto parsed = PdfDocument::parseMemory("input", std::move(bytes));
    if (!parsed) return fail("error reading PDF context", parsed.error());
    PdfDocument& doc = *parsed;
    if (auto r = checkAndRunStages(doc, options, run); !r) return std::unexpected(r.error());
    auto written = doc.writeToMemory();
    if (!written) return fail("error writing PDF", written.error());
    if (auto verified = verifyOutputBytes(*written, options.Level); !verified)
        return fail("error checking the output", verified.error());
    return written;
}

Status FixPDFA(const std::string& inputPath, const std::string& outputPath,
               const ConversionOptions& options) {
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
    {
        // What the stages learn is needed only while they run.
        ConversionRun run;
        if (auto r = checkAndRunStages(doc, options, run); !r) return r;
    }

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
    // The file goes to the disk while it is checked.
    if (auto flushed = out->startSync(); !flushed)
        return fail("error writing PDF", flushed.error());
    // Success is reported only for a file that passes the PDF/A-2 check; a file that does not
    // never reaches the output path.
    if (auto verified = verifyAfterFreeing(out->temporaryPath(), options.Level, std::move(doc));
        !verified)
        return fail("error checking the output", verified.error());
    if (auto closed = out->commit(); !closed) return fail("error closing output file", closed.error());
    return {};
}

} // namespace nuvra::fixer
