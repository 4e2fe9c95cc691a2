/*
 * Reads metrics straight from the tables of a TrueType program and writes them into PDF font
 * objects. sfntTable finds a table through the directory, and parseFontMetrics uses it to fill the
 * values that createFontDescriptor then puts into a descriptor. Separately, readHmtxAdvances scans
 * the directory itself and collects the long horizontal metrics, from which rebuildCIDWidths
 * replaces a /W array that disagrees with the program. Table offsets are counted from the start of
 * the font bytes, and font units are scaled to thousandths of an em.
 */
#include "fixer/fonts/programs/ttf_metrics.h"

#include <algorithm>

#include "fixer/pdf/objects.h"
#include "fixer/rules/font_rules.h"

namespace nuvra::fixer {
namespace {

// Does no bounds check: the caller must have made sure that at + 2 bytes exist. Going through
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t readU16(std::string_view data, std::uint64_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 8 |
           static_cast<unsigned char>(data[at + 1]);
}

std::uint32_t readU32(std::string_view data, std::uint64_t at) {
    return readU16(data, at) << 16 | readU16(data, at + 2);
}

} // namespace

// Rounds to 1/64 of a unit first and then drops the fraction, so it can differ from
// scaleToThousand: 1365 of 2048 units becomes 42656/64 = 666.5 and gives 666, where
// scaleToThousand gives 667. unitsPerEm must not be 0.
std::int64_t advanceToThousand(std::int64_t advance, std::int64_t unitsPerEm) {
    return (advance * 64000 + unitsPerEm / 2) / unitsPerEm / 64;
}

// Rounds to nearest, with halves away from zero. Integer division cuts toward zero, so a negative
// value needs the half subtracted: -423 of 2048 units is -206.54 and gives -207, while adding the
// half would give -206. unitsPerEm must not be 0.
std::int64_t scaleToThousand(std::int64_t value, std::int64_t unitsPerEm) {
    std::int64_t scaled = value * 1000;
    std::int64_t half = unitsPerEm / 2;
    return (scaled >= 0 ? scaled + half : scaled - half) / unitsPerEm;
}

// The first record with the tag decides: if its range runs past the end, the result is empty and
// no later record is tried. A missing table and a zero-length one look the same to the caller.
std::string_view sfntTable(std::string_view fontBytes, std::string_view tag) {
    if (fontBytes.size() < 12) return {};
    const std::uint64_t numTables = readU16(fontBytes, 4);
    if (fontBytes.size() < 12 + 16 * numTables) return {};
    for (std::uint64_t i = 0; i < numTables; ++i) {
        const std::uint64_t record = 12 + 16 * i;
        if (fontBytes.substr(record, 4) != tag) continue;
        const std::uint64_t offset = readU32(fontBytes, record + 8);
        const std::uint64_t length = readU32(fontBytes, record + 12);
        // Both values come from 32-bit fields but are held in 64 bits, so the sum cannot wrap
        // around.
        if (offset + length > fontBytes.size()) return {};
        return fontBytes.substr(offset, length);
    }
    return {};
}

// Without a usable 'head' the default FontMetrics comes back, since nothing can be scaled without
// unitsPerEm. A short or missing 'hhea' leaves just Ascent and Descent at their defaults. Flags,
// ItalicAngle, CapHeight and StemV are not read from the program at all.
FontMetrics parseFontMetrics(std::string_view fontBytes) {
    FontMetrics metrics;
    const std::string_view head = sfntTable(fontBytes, "head");
    if (head.size() < 54) return metrics;
    const std::int64_t unitsPerEm = readU16(head, 18);
    if (unitsPerEm == 0) return metrics;
    // Box edges and descents are often negative, so the 16 bits must be reinterpreted as signed
    // before widening.
    auto signedAt = [](std::string_view table, std::uint64_t at) {
        return static_cast<std::int64_t>(static_cast<std::int16_t>(readU16(table, at)));
    };
    for (std::uint64_t i = 0; i < 4; ++i)
        metrics.FontBBox[i] = scaleToThousand(signedAt(head, 36 + 2 * i), unitsPerEm);
    if (const std::string_view hhea = sfntTable(fontBytes, "hhea"); hhea.size() >= 36) {
        metrics.Ascent = scaleToThousand(signedAt(hhea, 4), unitsPerEm);
        metrics.Descent = scaleToThousand(signedAt(hhea, 6), unitsPerEm);
    }
    return metrics;
}

// Expects `fontName` without its slash and metrics already scaled to 1000 units. The descriptor is
// returned to the caller and is not attached to a font here.
Object createFontDescriptor(PdfDocument& doc, const std::string& fontName, int fontFileNumber,
                            const FontMetrics& metrics) {
    Object bbox = Object::newArray();
    for (std::int64_t v : metrics.FontBBox) bbox.appendItem(Object::newInteger(v));
    Object descriptor = Object::newDictionary();
    descriptor.replaceKey("/Type", Object::newName("/FontDescriptor"));
    std::string name = "/";
    name += fontName; // appended: g++ 12 warns falsely on "/" + fontName
    descriptor.replaceKey("/FontName", Object::newName(name));
    descriptor.replaceKey("/Flags", Object::newInteger(metrics.Flags));
    descriptor.replaceKey("/FontBBox", bbox);
    descriptor.replaceKey("/ItalicAngle", Object::newInteger(metrics.ItalicAngle));
    descriptor.replaceKey("/Ascent", Object::newInteger(metrics.Ascent));
    descriptor.replaceKey("/Descent", Object::newInteger(metrics.Descent));
    descriptor.replaceKey("/CapHeight", Object::newInteger(metrics.CapHeight));
    descriptor.replaceKey("/StemV", Object::newInteger(metrics.StemV));
    descriptor.replaceKey("/FontFile2", doc.objectByNumber(fontFileNumber));
    return descriptor;
}

Result<HmtxAdvances> readHmtxAdvances(std::string_view data) {
    const std::uint64_t length = data.size();
    if (length < 12) return fail("too short");
    const std::uint64_t numTables = readU16(data, 4);
    if (length < 12 + 16 * numTables) return fail("too short for table directory");

    // An offset of 0 means "table not found" below; no real table can start there, because the
    // file header does.
    std::uint64_t hheaOffset = 0, hheaLength = 0, hmtxOffset = 0, hmtxLength = 0;
    bool haveHead = false;
    std::uint64_t headOffset = 0, maxpOffset = 0;
    for (std::uint64_t i = 0; i < numTables; ++i) {
        const std::uint64_t record = 12 + 16 * i;
        std::string_view tag = data.substr(record, 4);
        std::uint64_t offset = readU32(data, record + 8);
        std::uint64_t tableLength = readU32(data, record + 12);
        if (tag == "hhea") {
            hheaOffset = offset;
            hheaLength = tableLength;
        } else if (tag == "hmtx") {
            hmtxOffset = offset;
            // A repeated 'hhea', 'hmtx' or 'maxp' record overrides the earlier one, whereas the
            // first 'head' is kept.
            hmtxLength = tableLength;
        } else if (tag == "head" && !haveHead) {
            haveHead = true;
            headOffset = offset;
        } else if (tag == "maxp") {
            maxpOffset = offset;
        }
    }

    HmtxAdvances result;
    std::uint32_t unitsPerEm = 0;
    if (haveHead && headOffset + 20 <= length) unitsPerEm = readU16(data, headOffset + 18);
    // A missing or zero unitsPerEm becomes 1000, so callers can divide by it.
    result.unitsPerEm = static_cast<std::uint16_t>(unitsPerEm == 0 ? 1000 : unitsPerEm);
    if (maxpOffset != 0 && maxpOffset + 6 <= length)
        result.numGlyphs = static_cast<std::uint16_t>(readU16(data, maxpOffset + 4));

    if (hheaOffset == 0 || hheaLength < 36 || length < hheaOffset + 36)
        return fail("hhea missing or too short");
    const std::uint64_t numberOfHMetrics = readU16(data, hheaOffset + 34);
    // Each long metric takes 4 bytes, the advance and then the left side bearing, hence the step
    // of 4 in the loop. A count of 0 passes and gives an empty list, which rebuildCIDWidths turns
    // away.
    if (hmtxOffset == 0 || hmtxLength == 0 || length < hmtxOffset + 4 * numberOfHMetrics)
        return fail("hmtx missing");
    result.advances.reserve(numberOfHMetrics);
    for (std::uint64_t k = 0; k < numberOfHMetrics; ++k) {
        result.advances.push_back(static_cast<std::uint16_t>(readU16(data, hmtxOffset + 4 * k)));
    }
    return result;
}

// Writes /W with glyph indices as CIDs, so it fits fonts where the two are the same number. If the
// program cannot be resolved, decoded or read, the dictionary is left as it was.
void rebuildCIDWidths(PdfDocument& doc, Object fontDict, Object fontFile2) {
    // Follow a reference by its number alone, as everywhere in the engine.
    if (fontFile2.isIndirect()) fontFile2 = doc.objectByNumber(fontFile2.getObjectID());
    auto stream = resolveStream(fontFile2);
    if (!stream || !stream->isStream()) return;
    auto data = doc.decodeStream(*stream);
    if (!data || data->size() < 12) return;
    auto hmtx = readHmtxAdvances(*data);
    if (!hmtx || hmtx->advances.empty()) return;
    const auto& advances = hmtx->advances;
    const std::int64_t unitsPerEm = hmtx->unitsPerEm;
    auto widthOf = [&](size_t glyph) {
        return static_cast<std::int64_t>(advances[glyph]) * 1000 / unitsPerEm;
    };

    // Only the first group of an existing direct /W is compared with the program.
    Object w = fontDict.getKey("/W");
    // In [5 [600 ...]] the 600 is checked against the advance of glyph 5, and agreement keeps the
    // whole array. A /W that is missing, indirect or of another shape skips the check and is
    // rebuilt.
    if (!w.isIndirect() && w.isArray() && w.getArrayNItems() >= 2) {
        Object first = w.getArrayItem(0);
        Object group = w.getArrayItem(1);
        if (first.isInteger() && first.getIntValue() >= 0 &&
            static_cast<std::uint64_t>(first.getIntValue()) < advances.size() && group.isArray() &&
            group.getArrayNItems() >= 1 && group.getArrayItem(0).isInteger()) {
            std::int64_t existing = group.getArrayItem(0).getIntValue();
            std::int64_t expected = widthOf(static_cast<size_t>(first.getIntValue()));
            if (rules::widthAgrees(static_cast<double>(existing), static_cast<double>(expected)))
                return;
        }
    }

    // Each glyph gets its own group, as in [0 [600] 1 [550]].
    Object rebuilt = Object::newArray();
    for (size_t glyph = 0; glyph < advances.size(); ++glyph) {
        rebuilt.appendItem(Object::newInteger(static_cast<long long>(glyph)));
        Object single = Object::newArray();
        single.appendItem(Object::newInteger(widthOf(glyph)));
        rebuilt.appendItem(single);
    }
    // Glyphs past the long metrics share the last advance (as TrueType itself defines): without
    // this range they would fall back on /DW, and monospaced subsets (one long metric) would
    // draw every glyph but the first with the wrong width.
    if (hmtx->numGlyphs > advances.size()) {
        rebuilt.appendItem(Object::newInteger(static_cast<long long>(advances.size())));
        rebuilt.appendItem(Object::newInteger(static_cast<long long>(hmtx->numGlyphs) - 1));
        rebuilt.appendItem(Object::newInteger(widthOf(advances.size() - 1)));
    }
    fontDict.replaceKey("/W", rebuilt);
}

} // namespace nuvra::fixer
