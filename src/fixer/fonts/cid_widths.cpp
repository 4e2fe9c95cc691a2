#include "fixer/fonts/cid_widths.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "fixer/fonts/cid_to_gid.h"
#include "fixer/fonts/font_glyphs.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {
namespace {

// CIDs past this are not read from a range entry (a hostile "0 4294967295 500" would be billions).
constexpr std::int64_t kMaxCid = 65535;

} // namespace

bool readWidths(Object w, std::map<std::uint32_t, double>& widths) {
    if (!w.isArray()) return false;
    const int n = w.getArrayNItems();
    for (int i = 0; i < n;) {
        Object first = w.getArrayItem(i);
        if (!first.isInteger() || first.getIntValue() < 0 || i + 1 >= n) return false;
        Object next = w.getArrayItem(i + 1);
        if (next.isArray()) {
            for (int k = 0; k < next.getArrayNItems(); ++k) {
                const std::int64_t cid = first.getIntValue() + k;
                Object width = next.getArrayItem(k);
                if (cid > kMaxCid || !width.isNumber()) return false;
                widths[static_cast<std::uint32_t>(cid)] = width.getNumericValue();
            }
            i += 2;
        } else {
            if (i + 2 >= n || !next.isInteger() || !w.getArrayItem(i + 2).isNumber()) return false;
            const std::int64_t last = std::min<std::int64_t>(next.getIntValue(), kMaxCid);
            for (std::int64_t cid = first.getIntValue(); cid <= last; ++cid)
                widths[static_cast<std::uint32_t>(cid)] = w.getArrayItem(i + 2).getNumericValue();
            i += 3;
        }
    }
    return true;
}

int agreeCidWidths(PdfDocument& doc, Object cidFont) {
    auto descriptor = resolveDictionary(cidFont.getKey("/FontDescriptor"));
    if (!descriptor || !descriptor->isDictionary()) return 0;
    auto file = resolveStream(descriptor->getKey("/FontFile2"));
    if (!file || !file->isStream()) return 0;
    auto program = doc.decodeStream(*file);
    if (!program) return 0;
    Object w = cidFont.getKey("/W");
    if (w.isIndirect()) w = doc.objectByNumber(w.getObjectID());
    std::map<std::uint32_t, double> widths;
    if (!readWidths(w, widths) || widths.empty()) return 0;

    const std::optional<CidToGid> map = CidToGid::of(doc, cidFont);
    if (!map) return 0;

    const FontGlyphs glyphs(*program);
    if (!glyphs.hasMetrics()) return 0;
    int changed = 0;
    for (auto& [cid, width] : widths) {
        const std::uint32_t glyph = map->glyphFor(cid);
        // A glyph past the program is drawn as .notdef, with its width.
        const std::int64_t advance = glyphs.widthOf(glyph < glyphs.glyphCount() ? glyph : 0);
        if (rules::widthAgrees(width, static_cast<double>(advance))) continue;
        width = static_cast<double>(advance);
        ++changed;
    }
    if (changed == 0) return 0;
    // Written anew as runs of consecutive CIDs.
    Object rebuilt = Object::newArray();
    Object run;
    std::int64_t previous = -2;
    for (const auto& [cid, width] : widths) {
        if (static_cast<std::int64_t>(cid) != previous + 1) {
            if (run.isArray()) rebuilt.appendItem(run);
            rebuilt.appendItem(Object::newInteger(cid));
            run = Object::newArray();
        }
        run.appendItem(width == std::floor(width) ? Object::newInteger(static_cast<long long>(width))
                                                  : Object::newReal(width, 3));
        previous = cid;
    }
    if (run.isArray()) rebuilt.appendItem(run);
    cidFont.replaceKey("/W", rebuilt);
    return changed;
}

} // namespace nuvra::fixer::fonts
