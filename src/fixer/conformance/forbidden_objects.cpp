/*
 * Strips actions, presentation features, transfer functions, halftones and PostScript leftovers
 * that the rules do not allow. removeForbiddenObjects clears the catalog entries first, then hands
 * each object to Remover, which descends through direct values only, since indirect ones come up
 * in that loop themselves. Changes are made in place and logged with the number of the object that
 * holds them, and nothing is returned to the caller.
 */
#include "fixer/conformance/forbidden_objects.h"

#include <exception>

#include "fixer/log/logger.h"
#include "fixer/rules/document_rules.h"
#include "fixer/rules/graphics_rules.h"

namespace nuvra::fixer::actions {
namespace {

// Direct objects nest only as deep as the parser allowed; this bounds the walk all the same.
constexpr int kMaxNesting = 64;

std::string nameOf(Object value) {
    // Names come with a leading slash, which is cut: /URI gives "URI". Whatever is not a name
    // gives "", which callers treat as no name.
    return value.isName() ? value.getName().substr(1) : std::string();
}

// The action dictionary `value` stands for, or null when it is not one (a destination array, a
// structure attribute object, ...).
Object actionDictionary(Object value) {
    if (!value.isDictionary() || value.hasKey("/O")) return Object::newNull();
    // Without a name under S there is no action type to judge, so the value counts as something
    // else and stays.
    if (nameOf(value.getKey("/S")).empty()) return Object::newNull();
    return value;
}

std::string describeAction(Object action) {
    std::string type = nameOf(action.getKey("/S"));
    if (type == "Named") return "Named (" + nameOf(action.getKey("/N")) + ")";
    return type;
}

bool allowed(Object action) {
    // The N entry is passed along because a Named action is told apart by it; an action without N
    // passes "".
    return isAllowedAction(nameOf(action.getKey("/S")), nameOf(action.getKey("/N")));
}

class Remover {
public:
    explicit Remover(PdfDocument& doc) : m_doc(doc) {}

    // The owner is the number of the indirect object the walk began at, handed down unchanged so
    // that a log line about a nested direct dictionary names an object one can find.
    void visit(Object value, int owner, int depth) {
        if (depth > kMaxNesting) return;
        if (value.isArray()) {
            for (int i = 0, n = value.getArrayNItems(); i < n; ++i) {
                Object item = value.getArrayItem(i);
                // Following a reference here would visit its target twice, and a reference cycle
                // would recurse until the depth limit.
                if (!item.isIndirect()) visit(item, owner, depth + 1);
            }
            return;
        }
        Object dict = value.isStream() ? value.getDict() : value;
        if (!dict.isDictionary()) return;
        if (value.isStream()) repairXObject(value, owner);
        repairDictionary(dict, owner);
        // The keys are read after the repairs, so entries just removed are not descended into.
        for (const std::string& key : dict.getKeys()) {
            Object item = dict.getKey(key);
            if (!item.isIndirect()) visit(item, owner, depth + 1);
        }
    }

private:
    void repairDictionary(Object dict, int owner) {
        if (dict.hasKey("/AA")) {
            dict.removeKey("/AA");
            info("Removed additional actions (AA) from object %d", owner);
        }
        // Both keys may hold a destination instead of an action; actionDictionary gives null for
        // that, and the entry stays.
        for (const char* key : {"/A", "/OpenAction"}) {
            if (!dict.hasKey(key)) continue;
            Object action = actionDictionary(dict.getKey(key));
            if (action.isNull() || allowed(action)) continue;
            dict.removeKey(key);
            info("Removed %s action from object %d", describeAction(action).c_str(), owner);
        }
        // An allowed action can still lead to a forbidden one. The chain is followed link by link,
        // as each action dictionary gets its own visit.
        if (dict.hasKey("/S") && dict.hasKey("/Next")) pruneNext(dict, owner);
        if (nameOf(dict.getKey("/Type")) == "Page" && rules::hasPresentationSteps(dict)) {
            dict.removeKey("/PresSteps");
            info("Removed presentation steps (PresSteps) from object %d", owner);
        }
        // Runs on each dictionary without asking for its Type, as a graphics state need not state
        // one.
        repairGraphicsState(dict, owner);
    }

    // The actions that follow an action: one dictionary or an array of them.
    void pruneNext(Object action, int owner) {
        Object next = action.getKey("/Next");
        if (next.isArray()) {
            // Going backwards keeps the remaining indexes valid: after item 1 of three is erased,
            // the old item 2 moves to 1, but it has been checked already.
            for (int i = next.getArrayNItems() - 1; i >= 0; --i) {
                Object item = actionDictionary(next.getArrayItem(i));
                if (item.isNull() || allowed(item)) continue;
                next.eraseItem(i);
                info("Removed %s action from object %d", describeAction(item).c_str(), owner);
            }
            return;
        }
        Object item = actionDictionary(next);
        if (item.isNull() || allowed(item)) return;
        // Dropping Next also cuts off whatever was chained behind the forbidden action.
        action.removeKey("/Next");
        info("Removed %s action from object %d", describeAction(item).c_str(), owner);
    }

    void repairGraphicsState(Object dict, int owner) {
        if (dict.hasKey("/TR")) {
            dict.removeKey("/TR");
            info("Removed transfer function (TR) from object %d", owner);
        }
        // TR goes whatever its value, while TR2 is judged by name. A TR2 that is a function and
        // not a name is tested as a bare "/".
        if (dict.hasKey("/TR2") && !rules::isAllowedTransfer2("/" + nameOf(dict.getKey("/TR2")))) {
            dict.removeKey("/TR2");
            info("Removed transfer function (TR2) from object %d", owner);
        }
        if (dict.hasKey("/HTP")) {
            dict.removeKey("/HTP");
            info("Removed halftone phase (HTP) from object %d", owner);
        }
        if (dict.hasKey("/HT")) repairHalftone(dict, owner);
    }

    // Only halftone types 1 and 5 may stay, without a name, and with transfer functions only
    // for colourants other than the primary ones.
    void repairHalftone(Object gs, int owner) {
        Object ht = gs.getKey("/HT");
        // A halftone given by name has no dictionary to check, so it stays.
        if (ht.isName()) return;
        Object dict = ht.isStream() ? ht.getDict() : ht;
        // Stays 0 when HalftoneType is missing or not an integer, and 0 is neither 1 nor 5, so
        // such a halftone is removed.
        int type = 0;
        if (dict.isDictionary() && dict.getKey("/HalftoneType").isInteger())
            type = dict.getKey("/HalftoneType").getIntValueAsInt();
        if (!rules::isAllowedHalftoneType(type)) {
            gs.removeKey("/HT");
            info("Removed halftone of type %d from object %d", type, owner);
            return;
        }
        // The halftone's own dictionary loses its transfer function for both types; only the
        // components of type 5 below are treated by colourant.
        trimHalftone(dict, owner, true);
        if (type != 5) return;
        for (const std::string& key : dict.getKeys()) {
            Object component = dict.getKey(key);
            if (component.isStream()) component = component.getDict();
            // Passes over entries that are not component halftones, such as Type or HalftoneType
            // itself.
            if (!component.isDictionary() || !component.hasKey("/HalftoneType")) continue;
            // A component for a spot colourant keeps its transfer function but loses its name; one
            // for a primary colourant or the default loses both.
            trimHalftone(component, owner,
                         rules::isPrimaryColourant(key) || rules::isHalftoneDefault(key));
        }
    }

    void trimHalftone(Object halftone, int owner, bool dropTransfer) {
        if (halftone.hasKey("/HalftoneName")) {
            halftone.removeKey("/HalftoneName");
            info("Removed halftone name from object %d", owner);
        }
        if (dropTransfer && halftone.hasKey("/TransferFunction")) {
            halftone.removeKey("/TransferFunction");
            info("Removed halftone transfer function from object %d", owner);
        }
    }

    // A PostScript XObject becomes an empty form, so that every use of it stays valid; a form's
    // PostScript alternatives go.
    void repairXObject(Object stream, int owner) {
        Object dict = stream.getDict();
        std::string subtype = nameOf(dict.getKey("/Subtype"));
        if (subtype == "PS") {
            Object form = Object::newDictionary();
            form.replaceKey("/Type", Object::newName("/XObject"));
            form.replaceKey("/Subtype", Object::newName("/Form"));
            form.replaceKey("/BBox", Object::parse("[ 0 0 0 0 ]"));
            // The object keeps its number, so references to it now reach the form. The new
            // dictionary goes in before the data, and the log line appears only if the data could
            // be replaced too.
            stream.replaceDict(form);
            if (!m_doc.replaceStreamData(stream, "")) return;
            info("Replaced PostScript XObject %d by an empty form", owner);
            return;
        }
        // The removals below concern form entries only; an image is left as it is.
        if (subtype != "Form") return;
        if (nameOf(dict.getKey("/Subtype2")) == "PS") {
            dict.removeKey("/Subtype2");
            info("Removed PostScript marker (Subtype2) from form %d", owner);
        }
        if (dict.hasKey("/PS")) {
            dict.removeKey("/PS");
            info("Removed PostScript alternative (PS) from form %d", owner);
        }
        // A reference to a page of another file goes; the form's own content stands in for it.
        if (dict.hasKey("/Ref")) {
            dict.removeKey("/Ref");
            info("Removed external page reference (Ref) from form %d", owner);
        }
        if (dict.hasKey("/OPI")) {
            dict.removeKey("/OPI");
            info("Removed OPI proxy information from form %d", owner);
        }
    }

    PdfDocument& m_doc;
};

} // namespace

void removeForbiddenObjects(PdfDocument& doc) {
    // A failure while reading the catalog ends only this block; the object loop below still runs.
    try {
        auto catalog = doc.catalog();
        if (catalog) {
            Object names = catalog->getKey("/Names");
            if (names.isDictionary() && names.hasKey("/JavaScript")) {
                names.removeKey("/JavaScript");
                info("Removed document JavaScript (Names/JavaScript) from object %d",
                     catalog->getObjectID());
            }
            if (rules::hasAlternatePresentations(*catalog)) {
                // Uses the names dictionary fetched above, on the strength of the rule having
                // found the entry in this catalog.
                names.removeKey("/AlternatePresentations");
                info("Removed alternate presentations from object %d", catalog->getObjectID());
            }
            if (rules::hasRequirements(*catalog)) {
                catalog->removeKey("/Requirements");
                info("Removed document requirements from object %d", catalog->getObjectID());
            }
        }
    } catch (const std::exception&) {
    }
    Remover remover(doc);
    for (Object& object : doc.allObjects()) {
        // The handler sits inside the loop, so one unreadable object does not keep the rest from
        // being repaired.
        try {
            remover.visit(object, object.getObjectID(), 0);
        } catch (const std::exception&) {
            // An object the library cannot read is left as it is.
        }
    }
}

} // namespace nuvra::fixer::actions
