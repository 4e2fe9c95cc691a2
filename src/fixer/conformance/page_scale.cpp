#include "fixer/conformance/page_scale.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "fixer/content/tokens.h"

namespace nuvra::fixer::conformance {
namespace {

// A number as content-stream text, without exponent notation (which content does not allow).
std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", value);
    std::string s(text);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Every number of `array` (and of the arrays inside it) divided by `factor`, in place.
void divideNumbers(Object array, double factor) {
    if (!array.isArray()) return;
    for (int i = 0; i < array.getArrayNItems(); ++i) {
        Object item = array.getArrayItem(i);
        if (item.isNumber())
            array.setArrayItem(i, Object::newReal(item.getNumericValue() / factor, 4));
        else if (item.isArray() && !item.isIndirect())
            divideNumbers(item, factor);
    }
}

// Annotation entries that hold coordinates of the page's default space.
constexpr const char* kAnnotationGeometry[] = {"/Rect", "/QuadPoints", "/Vertices", "/L",
                                               "/CL", "/RD", "/InkList"};

void scaleAnnotations(Object page, double factor) {
    Object annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (auto& annot : annots.aitems()) {
        if (!annot.isDictionary()) continue;
        for (const char* key : kAnnotationGeometry) {
            if (!annot.hasKey(key)) continue;
            Object value = annot.getKey(key);
            if (value.isIndirect()) { // shared with someone else: this annotation gets its own
                value = value.shallowCopy();
                annot.replaceKey(key, value);
            }
            divideNumbers(value, factor);
        }
    }
}

// Patterns map their space onto the page's default space, which the wrapping of the content does
// not scale: the page gets copies of its patterns whose matrices carry the scaling.
void scalePatterns(PdfDocument& doc, Object page, double factor) {
    Object resources = pageResources(page);
    if (!resources.isDictionary()) return;
    Object patterns = resources.getKey("/Pattern");
    if (!patterns.isDictionary() || patterns.getKeys().empty()) return;
    Object ownResources = resources.shallowCopy();
    Object ownPatterns = Object::newDictionary();
    for (const auto& name : patterns.getKeys()) {
        Object pattern = patterns.getKey(name);
        if (!pattern.isDictionary() && !pattern.isStream()) {
            ownPatterns.replaceKey(name, pattern);
            continue;
        }
        Object copy = pattern.isStream() ? pattern.copyStream() : pattern.shallowCopy();
        Object dict = copy.isStream() ? copy.getDict() : copy;
        Object matrix = Object::newArray();
        Object old = dict.getKey("/Matrix");
        for (int i = 0; i < 6; ++i) {
            double value = (i == 0 || i == 3) ? 1 : 0;
            if (old.isArray() && old.getArrayNItems() == 6 && old.getArrayItem(i).isNumber())
                value = old.getArrayItem(i).getNumericValue();
            // Written as the content's scaling is, so that tiles meet the shapes they fill.
            matrix.appendItem(Object::newReal(decimal(value / factor)));
        }
        dict.replaceKey("/Matrix", matrix);
        ownPatterns.replaceKey(name, copy.isIndirect() ? copy : doc.addObject(copy));
    }
    ownResources.replaceKey("/Pattern", ownPatterns);
    page.replaceKey("/Resources", ownResources);
}

// Destination arrays nested in `value` (itself included) whose page is rescaled get their
// coordinates divided. The zoom of /XYZ is no coordinate and stays.
void scaleNestedDestinations(Object value, const std::map<QPDFObjGen, double>& factors,
                             int depth) {
    constexpr int kMaxDepth = 64;
    if (depth > kMaxDepth) return;
    if (value.isArray()) {
        const int n = value.getArrayNItems();
        Object page = n >= 2 ? value.getArrayItem(0) : Object::newNull();
        Object kind = n >= 2 ? value.getArrayItem(1) : Object::newNull();
        auto found = page.isIndirect() && kind.isName() ? factors.find(page.getObjGen())
                                                        : factors.end();
        if (found != factors.end()) {
            const std::string type = kind.getName();
            const int coordinates = type == "/XYZ"                      ? 2
                                    : type == "/FitR"                   ? 4
                                    : type == "/FitH" || type == "/FitV" ||
                                              type == "/FitBH" || type == "/FitBV"
                                        ? 1
                                        : 0;
            for (int i = 2; i < std::min(n, 2 + coordinates); ++i) {
                Object item = value.getArrayItem(i);
                if (item.isNumber())
                    value.setArrayItem(i, Object::newReal(item.getNumericValue() / found->second, 4));
            }
            return;
        }
        for (auto& item : value.aitems())
            if (!item.isIndirect()) scaleNestedDestinations(item, factors, depth + 1);
        return;
    }
    Object dict = value.isStream() ? value.getDict() : value;
    if (!dict.isDictionary()) return;
    for (auto& [key, item] : dict.ditems())
        if (!item.isIndirect()) scaleNestedDestinations(item, factors, depth + 1);
}

} // namespace

void scaleDestinations(PdfDocument& doc, const std::map<QPDFObjGen, double>& factors) {
    if (factors.empty()) return;
    for (Object& object : doc.allObjects()) {
        try {
            scaleNestedDestinations(object, factors, 0);
        } catch (const std::exception&) {
            // A damaged object holds no destination worth keeping in place.
        }
    }
}

double userUnit(Object page) {
    Object unit = page.getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0) return unit.getNumericValue();
    return 1;
}

Status scalePage(PdfDocument& doc, Object page, double factor) {
    try {
        // The content between a scaling and its undoing, as separate streams so that the page's
        // own streams stay as they are.
        const std::string s = decimal(1 / factor);
        Object before = doc.newPlainStream("q " + s + " 0 0 " + s + " 0 0 cm\n");
        Object after = doc.newPlainStream("\nQ\n");
        Object contents = page.getKey("/Contents");
        Object wrapped = Object::newArray();
        wrapped.appendItem(before);
        if (contents.isArray()) {
            for (auto& item : contents.aitems()) wrapped.appendItem(item);
        } else if (contents.isStream()) {
            wrapped.appendItem(contents);
        }
        wrapped.appendItem(after);
        page.replaceKey("/Contents", wrapped);

        scalePatterns(doc, page, factor);
        scaleAnnotations(page, factor);
        page.replaceKey("/UserUnit", Object::newReal(userUnit(page) * factor, 4));
        return {};
    } catch (const std::exception& e) {
        return fail(std::string("unable to rescale the page: ") + e.what());
    }
}

} // namespace nuvra::fixer::conformance
