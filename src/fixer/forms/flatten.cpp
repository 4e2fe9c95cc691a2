/*
 * Draws the appearances of a page's widgets into the page content. For each widget, flattenWidgets
 * finds or makes an appearance stream, works out its placement from /Rect, /BBox and /Matrix,
 * registers it under a free name in the page's own XObject dictionary and adds a short drawing
 * sequence to one string. That string is appended to /Contents once, after the loop, so the
 * content stays as it was when nothing was drawn. The widgets remain in /Annots; nothing here
 * removes them.
 */
#include "fixer/forms/flatten.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "fixer/annotations/appearance.h"
#include "fixer/forms/text_appearance.h"
#include "fixer/log/logger.h"

namespace nuvra::fixer::forms {
namespace {

using annotations::pdfNumber;

// Bit values of the annotation's /F entry, which the PDF standard counts from 1: bits 2, 3 and 6.
constexpr int kFlagHidden = 2, kFlagPrint = 4, kFlagNoView = 32;
// Bounds the climb through /Parent, so that a loop of page nodes still ends.
constexpr int kMaxInheritDepth = 100;


// All or nothing: a wrong length or a single entry that is no number gives no value, so [0 0 100]
// is refused as a rectangle instead of being padded.
template <size_t N> std::optional<std::array<double, N>> numbers(Object array) {
    if (!array.isArray() || array.getArrayNItems() != static_cast<int>(N)) return std::nullopt;
    std::array<double, N> out{};
    for (size_t i = 0; i < N; ++i) {
        Object v = array.getArrayItem(static_cast<int>(i));
        if (!v.isNumber()) return std::nullopt;
        out[i] = v.getNumericValue();
    }
    return out;
}

// The normal appearance stream a reader shows for this widget, or null.
Object normalAppearance(Object widget) {
    Object ap = widget.getKey("/AP");
    if (!ap.isDictionary()) return Object::newNull();
    Object normal = ap.getKey("/N");
    if (normal.isStream()) return normal;
    if (!normal.isDictionary()) return Object::newNull();
    // Here /N holds one stream for each state, as check boxes have, and /AS names the one in
    // force. Without /AS, or for a state that has no stream, the widget counts as having no
    // appearance.
    Object state = widget.getKey("/AS");
    if (!state.isName()) return Object::newNull();
    Object chosen = normal.getKey(state.getName());
    return chosen.isStream() ? chosen : Object::newNull();
}

// Serves the log messages: the /T of the nearest node that has one, not the full dotted field
// name.
std::string fieldName(Object widget) {
    Object t = inheritedFieldValue(widget, "/T");
    return t.isString() ? t.getUTF8Value() : "(unnamed)";
}

// The page's resources as a direct dictionary of its own (inherited ones copied down), with a
// direct XObject dictionary of its own, so that adding names touches no other page.
Object ownXObjects(Object page) {
    Object resources = Object::newNull();
    Object node = page;
    for (int depth = 0; depth < kMaxInheritDepth && node.isDictionary(); ++depth) {
        // The nearest /Resources counts whole; PDF does not merge it with those of nodes further
        // up, so the search stops here.
        if (node.hasKey("/Resources")) {
            resources = node.getKey("/Resources");
            break;
        }
        node = node.getKey("/Parent");
    }
    // The copies are shallow: the two dictionaries become the page's own, while fonts and other
    // entries are still shared with the original.
    resources = resources.isDictionary() ? resources.shallowCopy() : Object::newDictionary();
    Object xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : Object::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    // Hands back the dictionary that now hangs in the page, so names the caller adds need no
    // further replaceKey on the page.
    return resources.getKey("/XObject");
}

Status appendToContents(PdfDocument& doc, Object page, const std::string& drawing) {
    // Made before the page is touched, so a failure leaves /Contents as it was. Its leading Q
    // closes the q of the first stream, which gives the order q, old content, Q, drawing.
    auto after = doc.newFlateStream("Q\n" + drawing);
    if (!after) return std::unexpected(after.error());
    Object contents = Object::newArray();
    contents.appendItem(doc.newPlainStream("q\n"));
    Object old = page.getKey("/Contents");
    Object oldResolved = old;
    if (oldResolved.isArray()) {
        for (int i = 0, n = oldResolved.getArrayNItems(); i < n; ++i)
            contents.appendItem(oldResolved.getArrayItem(i));
    } else if (oldResolved.isStream()) {
        // An entry that is neither array nor stream means a page without content, and then only
        // the new streams are listed.
        contents.appendItem(old);
    }
    contents.appendItem(*after);
    page.replaceKey("/Contents", contents);
    return {};
}

} // namespace

// All four corners are transformed, since a turning matrix can make any of them the outermost, and
// their extremes form an upright box. The result only scales and shifts: a box 0 0 100 20 under
// the identity, with rectangle 50 700 250 740, gives scales 2 and 2 and shift 50 700.
std::optional<Matrix> appearancePlacement(const std::array<double, 4>& bbox, const Matrix& m,
                                          const std::array<double, 4>& rect) {
    double xs[4], ys[4];
    const double cx[4] = {bbox[0], bbox[2], bbox[0], bbox[2]};
    const double cy[4] = {bbox[1], bbox[1], bbox[3], bbox[3]};
    for (int i = 0; i < 4; ++i) {
        xs[i] = m[0] * cx[i] + m[2] * cy[i] + m[4];
        ys[i] = m[1] * cx[i] + m[3] * cy[i] + m[5];
    }
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // Also keeps the divisions below from dividing by zero.
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return std::nullopt;
    // A rectangle may name any two opposite corners; left unordered, they would give a negative
    // scale and mirror the appearance.
    double rx0 = std::min(rect[0], rect[2]), rx1 = std::max(rect[0], rect[2]);
    double ry0 = std::min(rect[1], rect[3]), ry1 = std::max(rect[1], rect[3]);
    double sx = (rx1 - rx0) / (x1 - x0), sy = (ry1 - ry0) / (y1 - y0);
    // The shift makes up for where scaling leaves the box's corner: a box starting at 10, scaled
    // by 2 towards 50, needs 50 - 20 = 30.
    return Matrix{sx, 0, 0, sy, rx0 - x0 * sx, ry0 - y0 * sy};
}

Result<int> flattenWidgets(PdfDocument& doc, Object page, const FormContext& form) {
    Object annots = page.getKey("/Annots");
    if (!annots.isArray()) return 0;
    std::string drawing;
    Object xobjects = Object::newNull();
    int drawn = 0;
    for (int i = 0, n = annots.getArrayNItems(); i < n; ++i) {
        // Caught inside the loop, so a widget whose objects throw does not stop the ones after it.
        try {
            Object widget = annots.getArrayItem(i);
            if (!widget.isDictionary() || widget.getKey("/Subtype").unparseResolved() != "/Widget")
                continue;
            Object f = widget.getKey("/F");
            int flags = f.isInteger() ? f.getIntValueAsInt() : 0;
            // Print must be set, so a widget without /F, read as 0, is passed over. Flags of 4 are
            // drawn; 6 adds Hidden and is not.
            if ((flags & (kFlagHidden | kFlagNoView)) || !(flags & kFlagPrint)) continue;
            auto rect = numbers<4>(widget.getKey("/Rect"));
            if (!rect) continue;

            Object appearance = normalAppearance(widget);
            if (appearance.isNull() && !inheritedFieldValue(widget, "/V").isNull()) {
                // Check boxes and other kinds with a value come here too and are turned down as
                // "not a text field", which deserves no warning. The message is compared as text,
                // so it must stay the same in both places.
                auto made = makeTextFieldAppearance(doc, widget, form);
                if (made) {
                    appearance = *made;
                } else if (made.error().message() != "not a text field") {
                    warn("Form field %s keeps no visible value: %s", fieldName(widget).c_str(),
                         made.error().message().c_str());
                }
            }
            Object stream = appearance;
            if (!stream.isStream()) continue;
            Object dict = stream.getDict();
            auto bbox = numbers<4>(dict.getKey("/BBox"));
            if (!bbox) continue;
            // A missing or malformed /Matrix counts as the identity, while a missing /BBox has no
            // default and skips the widget.
            Matrix matrix = numbers<6>(dict.getKey("/Matrix")).value_or(Matrix{1, 0, 0, 1, 0, 0});
            auto placement = appearancePlacement(*bbox, matrix, *rect);
            if (!placement) continue;

            // Appearance streams are form XObjects, but some writers leave out the keys.
            if (!dict.hasKey("/Subtype")) dict.replaceKey("/Subtype", Object::newName("/Form"));
            if (!dict.hasKey("/Type")) dict.replaceKey("/Type", Object::newName("/XObject"));
            lendFormResources(stream, form);
            // Streams in a PDF must be indirect objects, so a direct one is added to the document
            // before the resources refer to it.
            if (!appearance.isIndirect()) appearance = doc.addObject(appearance);
            // Made at the first widget that is really drawn, so a page without one keeps its
            // resources.
            if (xobjects.isNull()) xobjects = ownXObjects(page);
            std::string name;
            // Starts at the number drawn so far and steps past names in use: if the page already
            // has Fx0, the first widget becomes Fx1, and the second finds Fx1 taken and becomes
            // Fx2.
            for (int k = drawn;; ++k) {
                name = "/Fx" + std::to_string(k);
                if (!xobjects.hasKey(name)) break;
            }
            xobjects.replaceKey(name, appearance);
            // The q and Q around each widget keep its cm from carrying over to the next one.
            drawing += "q ";
            for (double v : *placement) drawing += pdfNumber(v) + " ";
            drawing += "cm " + name + " Do Q\n";
            ++drawn;
            info("Drew form field %s into its page", fieldName(widget).c_str());
        } catch (const std::exception& e) {
            warn("Form field not drawn: %s", e.what());
        }
    }
    if (drawn == 0) return 0;
    // The drawing belongs to no structure element, so in a tagged document it is marked as an
    // artifact.
    if (form.tagged) drawing = "/Artifact BMC\n" + drawing + "EMC\n";
    if (auto r = appendToContents(doc, page, drawing); !r) return std::unexpected(r.error());
    return drawn;
}

} // namespace nuvra::fixer::forms
