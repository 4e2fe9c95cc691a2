#pragma once
// Unicode map and glyph widths of each catalogue file, read once per process.

#include "fixer/assets/assets.h"
#include "fixer/ttf_metrics.h"

namespace nuvra::fixer::fonts {

// Thread-safe; computed on first use of each file and only read afterwards.
const FontGlyphs& catalogueGlyphs(const assets::CatalogueFont& font);

} // namespace nuvra::fixer::fonts
