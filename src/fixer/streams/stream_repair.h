#pragma once
// Damaged stream data, mended before any other stage reads it: every stream the output carries
// decodes completely with the filters it names, and none uses LZW.

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer {

// Does what viewers do with damaged data, logging one warning line per stream it mends:
// - a content stream whose data is cut or corrupt, or whose syntax is damaged, keeps the
//   operations that parse and is written anew (one whose filter is unknown draws nothing);
//   inline images compressed with LZW are compressed with Flate;
// - an image whose data is cut keeps the rows that decode;
// - an image, font program or other stream that cannot be decoded at all is dropped, with an
//   info line, when no page uses it, and otherwise fails the conversion naming it and the page.
// Streams whose filters the library cannot decode (JBIG2, JPEG 2000, CCITT) are taken as they
// are, and so are streams too large to check within the decoding budget. Abbreviated filter
// names, valid only in inline images, are written in full.
Status repairStreams(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

} // namespace nuvra::fixer
