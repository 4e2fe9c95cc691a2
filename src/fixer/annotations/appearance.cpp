/*
 * Writes PDF content-stream text for annotations that lack a usable normal appearance and attaches
 * it as a form XObject. ensureNormalAppearance keeps an existing stream, reduces a state
 * dictionary to one stream, or else has drawAppearance pick a drawing routine by subtype and
 * makeForm wrap the result. The drawing routines work in page coordinates and return an empty
 * string when there is nothing to draw. The only link between drawing and wrapping is the multiply
 * flag, which must reach makeForm when the text refers to the graphics state GSm.
 */
#include "fixer/annotations/appearance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace nuvra::fixer::annotations {
namespace {

// Control-point distance of a quarter ellipse drawn with one cubic Bézier curve.
constexpr double kKappa = 0.5523;


// All or nothing: a single non-numeric item yields an empty vector, so callers handle malformed
// and missing arrays with the same size check.
std::vector<double> numbers(Object array) {
    std::vector<double> out;
    if (!array.isArray()) return out;
    for (int i = 0, n = array.getArrayNItems(); i < n; ++i) {
        Object item = array.getArrayItem(i);
        if (!item.isNumber()) return {};
        out.push_back(item.getNumericValue());
    }
    return out;
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Orders the corners whichever diagonal Rect gives: [100 50 20 10] becomes x 20 to 100 and y 10 to
// 50. A malformed Rect gives the all-zero box.
Box rectOf(Object annot) {
    std::vector<double> r = numbers(annot.getKey("/Rect"));
    if (r.size() != 4) return {};
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
            std::max(r[1], r[3])};
}

// BS/W wins over the third number of Border, and 1 is the default. Negative widths become 0, which
// drawShape takes as no stroke at all.
double borderWidth(Object annot) {
    Object bs = annot.getKey("/BS");
    if (bs.isDictionary()) {
        Object w = bs.getKey("/W");
        if (w.isNumber()) return std::max(0.0, w.getNumericValue());
    }
    std::vector<double> border = numbers(annot.getKey("/Border"));
    if (border.size() >= 3) return std::max(0.0, border[2]);
    return 1;
}

// Gives an operator only for border style D; a D array of [3 2] becomes "[ 3 2 ] 0 d", and a
// missing or unreadable one becomes a dash of 3.
std::string dashOperator(Object annot) {
    Object bs = annot.getKey("/BS");
    if (!bs.isDictionary() || bs.getKey("/S").unparseResolved() != "/D") return "";
    std::vector<double> dash = numbers(bs.getKey("/D"));
    if (dash.empty()) dash = {3};
    std::string out = "[";
    for (double d : dash) out += " " + pdfNumber(d);
    return out + " ] 0 d\n";
}

std::string point(double x, double y) { return pdfNumber(x) + " " + pdfNumber(y); }

std::string ellipse(const Box& b) {
    double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    double rx = (b.x1 - b.x0) / 2, ry = (b.y1 - b.y0) / 2;
    double kx = rx * kKappa, ky = ry * kKappa;
    std::string s = point(cx + rx, cy) + " m\n";
    s += point(cx + rx, cy + ky) + " " + point(cx + kx, cy + ry) + " " + point(cx, cy + ry) + " c\n";
    s += point(cx - kx, cy + ry) + " " + point(cx - rx, cy + ky) + " " + point(cx - rx, cy) + " c\n";
    s += point(cx - rx, cy - ky) + " " + point(cx - kx, cy - ry) + " " + point(cx, cy - ry) + " c\n";
    s += point(cx + kx, cy - ry) + " " + point(cx + rx, cy - ky) + " " + point(cx + rx, cy) + " c\n";
    return s;
}

// Builds the path only; the caller adds the painting operator. [0 0 10 5] gives "0 0 m" and "10 5
// l", and an odd trailing number is ignored.
std::string polyline(const std::vector<double>& xy) {
    std::string s;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) s += point(xy[i], xy[i + 1]) + (i ? " l\n" : " m\n");
    return s;
}

// The painting operator for a closed shape with optional fill and stroke.
std::string paint(bool fill, bool stroke, bool closePath) {
    if (fill && stroke) return closePath ? "b\n" : "B\n";
    // Filling closes open subpaths implicitly, so closePath matters only where a stroke is drawn.
    if (fill) return "f\n";
    if (stroke) return closePath ? "s\n" : "S\n";
    return "n\n";
}

// Stroke colour: C, black when absent, none for an empty array.
std::string strokeColour(Object annot) {
    if (!annot.hasKey("/C")) return "0 G\n";
    std::string op = colourOperator(annot.getKey("/C"), true);
    return op.empty() ? "" : op + "\n";
}

std::string drawShape(Object annot, const std::string& subtype) {
    Box r = rectOf(annot);
    double w = borderWidth(annot);
    // Width 0 has to drop the stroke here, because "0 w" in PDF means the thinnest line a device
    // can draw, not an invisible one.
    std::string stroke = w > 0 ? strokeColour(annot) : "";
    std::string fill = colourOperator(annot.getKey("/IC"), false);
    std::string s = "q\n" + (stroke.empty() ? "" : stroke + pdfNumber(w) + " w\n" + dashOperator(annot));
    if (!fill.empty()) s += fill + "\n";
    bool doStroke = !stroke.empty(), doFill = !fill.empty();
    if (subtype == "Square" || subtype == "Circle") {
        // A stroke is centred on its path, so the shape is inset by half the width to stay inside
        // Rect, which is also the clipping BBox. With Rect 0 to 100 and width 4, the path runs
        // from 2 to 98.
        Box in{r.x0 + w / 2, r.y0 + w / 2, r.x1 - w / 2, r.y1 - w / 2};
        // A border at least as wide as the rectangle leaves no interior to draw.
        if (in.x1 <= in.x0 || in.y1 <= in.y0) return "";
        if (subtype == "Square")
            s += point(in.x0, in.y0) + " " + point(in.x1 - in.x0, in.y1 - in.y0) + " re\n";
        else
            s += ellipse(in);
        s += paint(doFill, doStroke, false);
    } else if (subtype == "Line") {
        std::vector<double> l = numbers(annot.getKey("/L"));
        if (l.size() != 4 || !doStroke) return "";
        s += polyline(l) + "S\n";
    } else if (subtype == "Polygon" || subtype == "PolyLine") {
        std::vector<double> v = numbers(annot.getKey("/Vertices"));
        if (v.size() < 4) return "";
        s += polyline(v);
        // A PolyLine stays open and is never filled, even when IC supplies a colour.
        s += subtype == "Polygon" ? paint(doFill, doStroke, true) : (doStroke ? "S\n" : "n\n");
    } else { // Ink
        Object ink = annot.getKey("/InkList");
        if (!ink.isArray() || !doStroke) return "";
        // Round caps are what make the zero-length segment of a single-point path visible; butt
        // caps would paint nothing.
        s += "1 J 1 j\n";
        for (int i = 0, n = ink.getArrayNItems(); i < n; ++i) {
            std::vector<double> path = numbers(ink.getArrayItem(i));
            if (path.size() == 2) path.insert(path.end(), {path[0], path[1]}); // a dot
            if (path.size() >= 4) s += polyline(path) + "S\n";
        }
    }
    return s + "Q\n";
}

// Highlight, Underline, StrikeOut, Squiggly: one quadrilateral per marked piece of text, its
// points in the order upper-left, upper-right, lower-left, lower-right.
std::string drawMarkup(Object annot, const std::string& subtype, bool& needsMultiply) {
    std::vector<double> q = numbers(annot.getKey("/QuadPoints"));
    if (q.size() < 8) return "";
    // Highlight fills its area and so needs the non-stroking colour; the other three draw lines
    // and need the stroking one.
    std::string colour = annot.hasKey("/C") ? colourOperator(annot.getKey("/C"), subtype != "Highlight")
                                            : (subtype == "Highlight" ? "1 1 0 rg" : "0 G");
    if (colour.empty()) return "";
    std::string s = "q\n" + colour + "\n";
    if (subtype == "Highlight") {
        needsMultiply = true;
        // This name must match the ExtGState entry makeForm adds when needsMultiply is set.
        s += "/GSm gs\n";
    }
    for (size_t i = 0; i + 8 <= q.size(); i += 8) {
        double ulx = q[i], uly = q[i + 1], urx = q[i + 2], ury = q[i + 3];
        double llx = q[i + 4], lly = q[i + 5], lrx = q[i + 6], lry = q[i + 7];
        // Measured along the left edge rather than vertically, so rotated text gets its true
        // height.
        double height = std::hypot(ulx - llx, uly - lly);
        if (subtype == "Highlight") {
            // Visits the corners around the outline; following the stored order would make the
            // sides cross.
            s += point(ulx, uly) + " m " + point(urx, ury) + " l " + point(lrx, lry) + " l " +
                 point(llx, lly) + " l h f\n";
            continue;
        }
        double line = std::max(0.5, height / 14);
        s += pdfNumber(line) + " w\n";
        // Unit vector pointing from the base line up towards the top of the text.
        double ux = height > 0 ? (ulx - llx) / height : 0, uy = height > 0 ? (uly - lly) / height : 1;
        double lift = subtype == "StrikeOut" ? height * 0.35 : height * 0.08;
        double ax = llx + ux * lift, ay = lly + uy * lift, bx = lrx + ux * lift, by = lry + uy * lift;
        if (subtype != "Squiggly") {
            s += point(ax, ay) + " m " + point(bx, by) + " l S\n";
            continue;
        }
        double length = std::hypot(bx - ax, by - ay);
        double wave = std::max(1.0, height / 8);
        // At least one step keeps the division below valid and gives very short marks a line.
        int steps = std::max(1, static_cast<int>(length / wave));
        s += point(ax, ay) + " m\n";
        for (int k = 1; k <= steps; ++k) {
            double t = static_cast<double>(k) / steps;
            // Odd points rise by the wave height and even ones return to the line: length 10 and
            // height 16 give wave 2 and five steps, offset 2, 0, 2, 0, 2.
            double off = (k % 2) ? wave : 0;
            s += point(ax + (bx - ax) * t + ux * off, ay + (by - ay) * t + uy * off) + " l\n";
        }
        s += "S\n";
    }
    return s + "Q\n";
}

// A note's icon, as readers draw it when the note brings none: a sheet in the note's colour
// (yellow when it has none) with a few lines of "text".
std::string drawNoteIcon(Object annot) {
    Box r = rectOf(annot);
    double w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (w < 2 || h < 2) return "";
    std::string fill = annot.hasKey("/C") ? colourOperator(annot.getKey("/C"), false) : "1 1 0 rg";
    // Unlike the markup kinds, a note with an empty or unusable C still gets drawn.
    if (fill.empty()) fill = "1 1 0 rg";
    std::string s = "q\n" + fill + "\n0 G\n0.5 w\n" + point(r.x0 + 0.5, r.y0 + 0.5) + " " +
                    point(w - 1, h - 1) + " re\nB\n";
    for (int line = 1; line <= 3; ++line) {
        // The lines lie at one, two and three quarters of the height: a 20-high note with its top
        // at 100 has them at 95, 90 and 85.
        double y = r.y1 - h * line / 4.0;
        s += point(r.x0 + w * 0.2, y) + " m " + point(r.x1 - w * 0.2, y) + " l\n";
    }
    return s + "S\nQ\n";
}

// Drawn appearances are a few hundred bytes: they are stored uncompressed, which costs less than
// setting up a compressor for each of them.
Object makeForm(PdfDocument& doc, const std::string& content, const Box& box, bool multiply) {
    Object stream = doc.newPlainStream(content);
    Object dict = stream.getDict();
    dict.replaceKey("/Type", Object::newName("/XObject"));
    dict.replaceKey("/Subtype", Object::newName("/Form"));
    // BBox equals the annotation's Rect, so content in page coordinates lands in place without a
    // Matrix.
    dict.replaceKey("/BBox", Object::parse("[ " + point(box.x0, box.y0) + " " +
                                           point(box.x1, box.y1) + " ]"));
    if (multiply)
        dict.replaceKey("/Resources",
                        Object::parse("<< /ExtGState << /GSm << /Type /ExtGState /BM /Multiply "
                                      ">> >> >>"));
    return stream;
}

} // namespace

// Uses fixed notation because PDF numbers have no exponent form, then trims it: 1.5000 becomes
// 1.5, 2.0000 becomes 2, and -0.00001 rounds to "-0" and ends as 0.
std::string pdfNumber(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

// The component count selects the colour space, after clamping to 0 to 1. Counts other than 1, 3
// or 4, including the empty result for a malformed array, give an empty string, meaning no colour.
std::string colourOperator(Object colour, bool stroke) {
    std::vector<double> c = numbers(colour);
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    for (double& v : c) v = clamp(v);
    if (c.size() == 1) return pdfNumber(c[0]) + (stroke ? " G" : " g");
    if (c.size() == 4) {
        double k = 1 - c[3];
        // CMYK becomes RGB and falls into the three-component case below: [0 1 1 0.5] gives k 0.5
        // and the colour 0.5 0 0.
        c = {(1 - c[0]) * k, (1 - c[1]) * k, (1 - c[2]) * k};
    }
    if (c.size() == 3)
        return pdfNumber(c[0]) + " " + pdfNumber(c[1]) + " " + pdfNumber(c[2]) +
               (stroke ? " RG" : " rg");
    return "";
}

std::string drawAppearance(Object annot, const std::string& subtype, bool& needsMultiply) {
    needsMultiply = false;
    if (subtype == "Square" || subtype == "Circle" || subtype == "Line" || subtype == "Polygon" ||
        subtype == "PolyLine" || subtype == "Ink")
        return drawShape(annot, subtype);
    if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
        subtype == "Squiggly")
        return drawMarkup(annot, subtype, needsMultiply);
    if (subtype == "Text") return drawNoteIcon(annot);
    return "";
}

// Returns true when AP was changed and false when the annotation was left as it was.
Result<bool> ensureNormalAppearance(PdfDocument& doc, Object annot, const std::string& subtype) {
    if (subtype == "Popup" || subtype == "Link") return false;
    Object ap = annot.getKey("/AP");
    if (ap.isDictionary()) {
        Object normal = ap.getKey("/N");
        if (normal.isStream()) return false;
        if (normal.isDictionary()) {
            // A state dictionary: keep the appearance of the current state as the only one.
            Object state = annot.getKey("/AS");
            Object chosen = Object::newNull();
            if (state.isName() && normal.getKey(state.getName()).isStream())
                chosen = normal.getKey(state.getName());
            // Without a usable AS state, the first stream in key order is taken. If no state holds
            // a stream, control falls through to drawing a new appearance.
            for (const std::string& key : normal.getKeys())
                if (chosen.isNull() && normal.getKey(key).isStream())
                    chosen = normal.getKey(key);
            if (!chosen.isNull()) {
                ap.replaceKey("/N", chosen);
                return true;
            }
        }
    }
    bool multiply = false;
    std::string content = drawAppearance(annot, subtype, multiply);
    // The form is attached even when the content is empty, so unsupported subtypes and unusable
    // geometry still end up with a normal appearance stream.
    Object form = makeForm(doc, content, rectOf(annot), multiply);
    Object newAp = Object::newDictionary();
    newAp.replaceKey("/N", form);
    annot.replaceKey("/AP", newAp);
    return true;
}

} // namespace nuvra::fixer::annotations
