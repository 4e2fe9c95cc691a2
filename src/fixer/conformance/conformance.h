#pragma once
// The PDF/A-2 rules that no other stage owns: external stream data, implementation limits, name
// encoding, permissions, content-stream operators, rendering intents, and the level A marks
// (tagged document, language tags). One walk over the objects the output will hold, then one
// pass over each content stream; a stream is rewritten only when it has to change.

#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"
#include "util/error.h"

namespace nuvra::fixer {

// Repairs what can be repaired without changing what the reader sees, logging one info line per
// kind of repair; fails, naming the object, where no repair keeps the content (stream data only
// in an external file, more than 32 DeviceN colourants, q/Q nesting deeper than 28, content
// strings longer than 32767 bytes, a renamed name colliding with another key, a page outside 3
// to 14400 units).
Status enforceConformanceRules(PdfDocument& doc, const ConversionOptions& options,
                               ConversionRun& run);

} // namespace nuvra::fixer
