/*
 * Brings page boxes within the allowed extent by scaling an oversized page, then clipping or
 * removing its other boxes. fixPageBoxes settles the media box first, since the other boxes are
 * divided by the same factor and clipped to the result. Corrected values go on the page itself,
 * even if inherited. dropNodeBoxes removes out-of-range boxes from a page tree node, so the pages
 * below it must be fixed first, while they can still inherit the values.
 */
#include "fixer/conformance/page_boxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

#include "fixer/conformance/page_scale.h"

namespace nuvra::fixer::conformance {
namespace {

using Box = std::array<double, 4>; // llx, lly, urx, ury

constexpr const char* kPageBoxes[] = {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox",
                                      "/ArtBox"};

// Corners may come in either order: [612 792 0 0] is read as 0, 0, 612, 792, so width and height
// are never negative. Anything but an array of four numbers gives nothing.
std::optional<Box> readBox(Object value) {
    if (!value.isArray() || value.getArrayNItems() != 4) return std::nullopt;
    Box b{};
    for (int i = 0; i < 4; ++i) {
        Object n = value.getArrayItem(i);
        if (!n.isNumber()) return std::nullopt;
        b[static_cast<size_t>(i)] = n.getNumericValue();
    }
    return Box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
               std::max(b[1], b[3])};
}

double width(const Box& b) { return b[2] - b[0]; }
double height(const Box& b) { return b[3] - b[1]; }

bool inRange(const Box& b) {
    return rules::isAllowedPageExtent(width(b), height(b));
}

Box clip(const Box& b, const Box& to) {
    Box c{std::max(b[0], to[0]), std::max(b[1], to[1]), std::min(b[2], to[2]),
          std::min(b[3], to[3])};
    // Without an overlap the upper edge would lie below the lower one; the box collapses to zero
    // extent instead, which the callers' range test can judge.
    c[2] = std::max(c[2], c[0]);
    c[3] = std::max(c[3], c[1]);
    return c;
}

Box divided(const Box& b, double factor) {
    return {b[0] / factor, b[1] / factor, b[2] / factor, b[3] / factor};
}

Object boxObject(const Box& b) {
    Object array = Object::newArray();
    for (double v : b)
        array.appendItem(Object::newReal(v, 3));
    return array;
}

// The value of an inheritable box: the page's own entry, else the nearest one up the page tree.
Object inheritedEntry(Object page, const char* key) {
    std::set<QPDFObjGen> seen;
    Object node = page;
    for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
        // A /Parent chain that loops back to an indirect node ends here; the depth limit bounds
        // the walk for direct nodes, which have no object number to remember.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        if (node.hasKey(key)) return node.getKey(key);
        node = node.getKey("/Parent");
    }
    return Object::newNull();
}

// The largest user unit readers accept (about 1,000 feet to the unit).
constexpr double kMaxUserUnit = 75000;

// The factor that brings a media box larger than the limit within range, when there is one:
// rounded up to a hundredth so that the written numbers stay below the limit.
std::optional<double> scaleFactor(const Box& media, double unit) {
    const double longest = std::max(width(media), height(media));
    // With a limit of 14400, a longest side of 20000 gives 1.3889, rounded up to 1.39, and the
    // side becomes about 14388.
    const double factor = std::ceil(longest / kMaxPageExtent * 100) / 100;
    // Both sides shrink together, so a long, thin page can fall below the minimum: 144000 x 20
    // needs a factor of 10, which leaves a short side of 2.
    if (std::min(width(media), height(media)) / factor < kMinPageExtent) return std::nullopt;
    if (!std::isfinite(factor) || unit * factor > kMaxUserUnit) return std::nullopt;
    return factor;
}

} // namespace

Status fixPageBoxes(PdfDocument& doc, Object page, Repairs& repairs) {
    auto media = readBox(inheritedEntry(page, "/MediaBox"));
    if (!media) return {};
    double factor = 1;
    if (!inRange(*media)) {
        const double unit = userUnit(page);
        // Scaling only makes a page smaller, so a side already under the minimum cannot be helped
        // and the page is reported as a failure.
        auto scale = width(*media) >= kMinPageExtent && height(*media) >= kMinPageExtent
                         ? scaleFactor(*media, unit)
                         : std::nullopt;
        if (!scale)
            return fail(format("a page measures %g x %g units%s; PDF/A allows 3 to 14400 each way",
                               width(*media), height(*media),
                               unit == 1 ? "" : format(" of %g points", unit).c_str()));
        factor = *scale;
        // Runs before any box is written, so a failure here returns with the page's boxes not yet
        // changed by this function.
        if (auto scaled = scalePage(doc, page, factor); !scaled) return scaled;
        // From here the media box is in the new units, as the clipping below expects.
        media = divided(*media, factor);
        page.replaceKey("/MediaBox", boxObject(*media));
        ++repairs.scaledPages;
        if (page.isIndirect()) repairs.pageScales[page.getObjGen()] = factor;
    }
    for (const char* key : kPageBoxes) {
        if (std::string_view(key) == "/MediaBox") continue;
        const bool crop = std::string_view(key) == "/CropBox";
        // Only the crop box is looked up through the page tree here; the bleed, trim and art boxes
        // count only when the page has them itself.
        auto box = readBox(crop ? inheritedEntry(page, key) : page.getKey(key));
        if (!box) continue;
        Box scaled = divided(*box, factor);
        // On an unscaled page a box with an allowed extent is left alone, even where it reaches
        // outside the media box. On a scaled page each readable box has to be rewritten in the new
        // units.
        if (factor == 1 && inRange(scaled)) continue;
        Box clipped = clip(scaled, *media);
        if (inRange(clipped)) {
            page.replaceKey(key, boxObject(clipped));
        } else if (crop) {
            // The crop box decides what is shown, so dropping it would change the visible page;
            // the other boxes can be removed instead.
            return fail(format("a page shows an area of %g x %g units; PDF/A allows 3 to 14400 "
                               "each way",
                               width(clipped), height(clipped)));
        } else {
            page.removeKey(key);
        }
        // On a scaled page these rewrites belong to the scaling, which has already been counted.
        if (factor == 1) ++repairs.pageBoxes;
    }
    return {};
}

void dropNodeBoxes(Object node, Repairs& repairs) {
    for (const char* key : kPageBoxes) {
        if (!node.hasKey(key)) continue;
        auto box = readBox(node.getKey(key));
        if (!box || inRange(*box)) continue; // an unreadable box is left as it was
        node.removeKey(key);
        ++repairs.pageBoxes;
    }
}

} // namespace nuvra::fixer::conformance
