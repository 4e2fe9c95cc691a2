#pragma once
// Image stage: every image XObject ends with a colour space the archive profile accepts.

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 3: walks the object table once and repairs each image XObject in place. Never
// fails: a problem with one image is logged as a warning and the walk goes on. (DeviceCMYK gets
// its profile after the annotation stage, colour::describeDeviceCmyk.)
Status processImagesAndColors(PdfDocument& doc, const ConversionOptions& options,
                              ConversionRun& run);

// Repairs one image stream dictionary: an unacceptable or missing ColorSpace becomes the device
// space matching the image's samples (image masks keep none; JPEG 2000 images lose a bad entry and
// keep the colour space of their data), its soft mask is DeviceGray, and Alternates, OPI and
// interpolation go. Stream data, Length and Filter are never touched.
Status fixImageCompliance(PdfDocument& doc, int objectNumber, Object image);

// Judges one ColorSpace value, following an indirect reference. No error means acceptable.
// Changes nothing.
Status ensureValidColorSpace(PdfDocument& doc, Object colorSpace);

} // namespace nuvra::fixer
