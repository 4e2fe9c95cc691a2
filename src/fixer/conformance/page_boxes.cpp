#include "fixer/conformance/page_boxes.h"

#include <algorithm>
#include <array>
#include <optional>

namespace nuvra::fixer::conformance {
namespace {

using Box = std::array<double, 4>; // llx, lly, urx, ury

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

bool inRange(const Box& b) {
    double w = b[2] - b[0], h = b[3] - b[1];
    return w >= kMinPageExtent && h >= kMinPageExtent && w <= kMaxPageExtent && h <= kMaxPageExtent;
}

Box clip(const Box& b, const Box& to) {
    Box c{std::max(b[0], to[0]), std::max(b[1], to[1]), std::min(b[2], to[2]),
          std::min(b[3], to[3])};
    c[2] = std::max(c[2], c[0]);
    c[3] = std::max(c[3], c[1]);
    return c;
}

Object boxObject(const Box& b) {
    Object array = Object::newArray();
    for (double v : b)
        array.appendItem(Object::newReal(v, 3));
    return array;
}

// The media box of a page or node, inherited through the page tree.
std::optional<Box> mediaBox(Object dict) {
    for (int depth = 0; depth < 64 && dict.isDictionary(); ++depth) {
        if (dict.hasKey("/MediaBox")) return readBox(dict.getKey("/MediaBox"));
        dict = dict.getKey("/Parent");
    }
    return std::nullopt;
}

} // namespace

Status fixPageBoxes(Object dict, Repairs& repairs) {
    auto media = mediaBox(dict);
    if (!media) return {};
    if (dict.hasKey("/MediaBox") && !inRange(*media))
        return fail(format("a page measures %g x %g units; PDF/A allows 3 to 14400 each way",
                           (*media)[2] - (*media)[0], (*media)[3] - (*media)[1]));
    for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
        auto box = readBox(dict.getKey(key));
        if (!box || inRange(*box)) continue;
        Box clipped = clip(*box, *media);
        if (inRange(clipped)) {
            dict.replaceKey(key, boxObject(clipped));
        } else if (std::string(key) == "/CropBox") {
            return fail(format("a page shows an area of %g x %g units; PDF/A allows 3 to 14400 "
                               "each way",
                               clipped[2] - clipped[0], clipped[3] - clipped[1]));
        } else {
            dict.removeKey(key);
        }
        ++repairs.pageBoxes;
    }
    return {};
}

} // namespace nuvra::fixer::conformance
