#pragma once
// Metadata stage: sRGB output intent, fresh XMP packet, document information, PDF/UA catalog
// entries, PDF 1.7 and a default file identifier.

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// Pipeline step 4. Fails only when the output intent cannot be installed or the catalog is
// missing; the conversion then ends.
Status processMetadata(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

// Replaces the catalog's OutputIntents by one GTS_PDFA1 sRGB intent whose DestOutputProfile is a
// new Flate stream holding the built-in profile.
Status injectOutputIntent(PdfDocument& doc);

// Brings an existing document information dictionary in line with Title and Author and sets its
// Producer to the XMP packet's; creates none. Never fails.
void syncInfoDict(PdfDocument& doc, const ConversionOptions& options);

// The first element of the file identifier given to documents without one.
inline constexpr const char *kDefaultFileId = "PDF/A-Fixer-ID-1";

} // namespace nuvra::fixer
