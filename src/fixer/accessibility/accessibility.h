#pragma once
// Accessibility repairs run after the annotation stage when PDF/UA is asked for: alternative
// text for figures, and for Skia/PDF documents the marking of untagged page content as artifacts.

#include <cstdint>
#include <string>
#include <string_view>

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 6 (only with ApplyPDFUA): alternative text, then (when the run found a Skia/PDF
// document) artifact wrapping of every page. The pipeline only warns about its errors; changes
// made before an error stay in the document.
Status fixArtifacts(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

// Gives every Figure structure element without Alt the alternative text "Image".
Status fixAltText(PdfDocument& doc, int64_t maxDepth);

// Walks one value of the structure tree at `depth`; every array element and every K value adds
// one level, and a value deeper than `maxDepth` ends the walk with an error (cycles included).
Status traverseK(PdfDocument& doc, Object value, int64_t depth, int64_t maxDepth);

// Encloses every run of content lines outside marked content that holds a real operator line
// in "/Artifact BMC" ... "EMC". Content needing no change comes back byte for byte.
std::string wrapUntaggedInArtifact(std::string_view content);

// Replaces the page's Contents with one new Flate stream holding `content`.
Status updatePageContent(PdfDocument& doc, Object page, std::string_view content);

} // namespace nuvra::fixer
