#pragma once
// Image stage: every image XObject ends with a colour space the archive profile accepts.

#include "fixer/conversion_options.h"
#include "fixer/pdf_document.h"

namespace nuvra::fixer {

// Pipeline step 3: walks the object table once and repairs each image XObject in place. Never
// fails: a problem with one image is logged as a warning and the walk goes on.
Status processImagesAndColors(PdfDocument &doc, const ConversionOptions &options);

// Repairs one image stream dictionary: unacceptable or missing ColorSpace becomes DeviceRGB
// (image masks keep none), a soft mask without ColorSpace receives DeviceGray. Stream data,
// Length and Filter are never touched.
Status fixImageCompliance(PdfDocument &doc, int objectNumber, Object image);

// Judges one stored ColorSpace value (an indirect reference is not followed, and counts as
// unsupported). No error means acceptable. Changes nothing.
Status ensureValidColorSpace(PdfDocument &doc, Object colorSpace);

} // namespace nuvra::fixer
