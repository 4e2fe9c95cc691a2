/*
 * Reads the /W array of a CIDFont into a map from CID to width and corrects the entries that
 * disagree with the embedded program. The correction first chooses how to look up an advance, from
 * a CID-keyed CFF program or else from a TrueType program and its CID-to-glyph map, then compares,
 * rounds and writes the array anew. The font dictionary changes only in the last step, so every
 * early return leaves it as it was.
 */
#include "fixer/fonts/cid_widths.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "fixer/fonts/programs/cid_to_gid.h"
#include "fixer/fonts/programs/font_glyphs.h"
#include "fixer/fonts/programs/program_widths.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer::fonts {
namespace {

// CIDs past this are not read from a range entry (a hostile "0 4294967295 500" would be billions).
constexpr std::int64_t kMaxCid = 65535;

} // namespace

// Two entry forms can be mixed: [1 [500 600] 10 12 250] gives 1 = 500, 2 = 600 and 10 to 12 = 250.
// A CID listed twice keeps its later width. On false the map still holds what was read before the
// bad entry.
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
            // A range that passes kMaxCid is cut short, while a list that passes it makes the
            // whole array unreadable. A range that ends before its start adds nothing.
            const std::int64_t last = std::min<std::int64_t>(next.getIntValue(), kMaxCid);
            for (std::int64_t cid = first.getIntValue(); cid <= last; ++cid)
                widths[static_cast<std::uint32_t>(cid)] = w.getArrayItem(i + 2).getNumericValue();
            i += 3;
        }
    }
    return true;
}

StatedCidWidths::StatedCidWidths(Object cidFont) {
    Object w = cidFont.getKey("/W");
    // A missing /W counts as read and leaves every CID at the default width.
    read = w.isNull() || readWidths(w, listed);
    Object dw = cidFont.getKey("/DW");
    if (dw.isNumber()) defaultWidth = dw.getNumericValue();
}

double StatedCidWidths::operator()(std::uint32_t cid) const {
    auto found = listed.find(cid);
    return found == listed.end() ? defaultWidth : found->second;
}

Object cidCffProgram(Object cidFont) {
    Object descriptor = cidFont.getKey("/FontDescriptor");
    Object file = descriptor.isDictionary() ? descriptor.getKey("/FontFile3") : Object::newNull();
    if (!file.isStream()) return Object::newNull();
    Object subtype = file.getDict().getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/CIDFontType0C" ? file : Object::newNull();
}

int agreeCidWidths(PdfDocument& doc, Object cidFont) {
    auto descriptor = resolveDictionary(cidFont.getKey("/FontDescriptor"));
    if (!descriptor || !descriptor->isDictionary()) return 0;
    Object w = cidFont.getKey("/W");
    if (w.isIndirect()) w = doc.objectByNumber(w.getObjectID());
    std::map<std::uint32_t, double> widths;
    // Only listed CIDs are compared, so a font that relies on /DW alone is left as it is.
    if (!readWidths(w, widths) || widths.empty()) return 0;

    // The program's advance for a CID, in thousandths of text space.
    std::function<double(std::uint32_t)> advanceOf;
    // These live outside the branches because advanceOf captures them by reference and is called
    // after its branch has ended.
    std::optional<std::string> program;
    std::optional<FontGlyphs> glyphs;
    std::optional<CidToGid> map;
    std::optional<ProgramWidths> cff;
    if (Object file = cidCffProgram(cidFont); file.isStream()) {
        program = doc.decodeStream(file).value_or(std::string());
        cff = readCffWidths(*program);
        if (!cff || !cff->cidKeyed) return 0;
        advanceOf = [&](std::uint32_t cid) {
            auto found = cff->byCid.find(cid);
            if (found == cff->byCid.end()) found = cff->byCid.find(0); // .notdef is drawn
            return found == cff->byCid.end() ? 0.0 : found->second;
        };
    } else {
        auto file2 = resolveStream(descriptor->getKey("/FontFile2"));
        if (!file2 || !file2->isStream()) return 0;
        auto decoded = doc.decodeStream(*file2);
        if (!decoded) return 0;
        program = std::move(*decoded);
        map = CidToGid::of(doc, cidFont);
        if (!map) return 0;
        glyphs.emplace(*program);
        if (!glyphs->hasMetrics()) return 0;
        advanceOf = [&](std::uint32_t cid) {
            const std::uint32_t glyph = map->glyphFor(cid);
            // A glyph past the program is drawn as .notdef, with its width.
            return static_cast<double>(
                glyphs->widthOf(glyph < glyphs->glyphCount() ? glyph : 0));
        };
    }
    int changed = 0;
    for (auto& [cid, width] : widths) {
        const double advance = advanceOf(cid);
        // An entry that agrees keeps its stated value, fraction included; one of 500 against an
        // advance of 523.4 becomes 523.
        if (rules::widthAgrees(width, advance)) continue;
        width = std::round(advance);
        ++changed;
    }
    if (changed == 0) return 0;
    // Written anew as runs of consecutive CIDs.
    Object rebuilt = Object::newArray();
    Object run;
    // Starting at -2 makes CID 0 open a run; with -1 it would pass for a continuation and be
    // appended before any run exists.
    std::int64_t previous = -2;
    for (const auto& [cid, width] : widths) {
        // A gap closes the current run: widths 500, 600 and 250 for CIDs 1, 2 and 5 become [1 [500
        // 600] 5 [250]].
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
    // The new array is set in this dictionary alone, so an indirect /W that another font shares
    // keeps its content.
    cidFont.replaceKey("/W", rebuilt);
    return changed;
}

} // namespace nuvra::fixer::fonts
