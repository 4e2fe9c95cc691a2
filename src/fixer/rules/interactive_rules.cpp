/*
 * Judges a document's annotations, form fields, signatures and actions against clauses 6.3 to 6.5
 * of PDF/A-2 and records each breach as a clause, a test number and a location. The checker makes
 * one pass: catalog entries first, then annotations page by page, then the field tree under
 * AcroForm, then the action dictionaries among the document's nested values. Two sets of object
 * identities keep a shared or looping indirect field or action from being judged twice. The
 * predicates at the end hold no state, so they can be called without a checker.
 */
#include "fixer/rules/interactive_rules.h"

#include <array>
#include <cmath>
#include <exception>
#include <set>
#include <string>

#include "fixer/rules/families.h"
#include "fixer/rules/signature_value.h"

namespace nuvra::fixer::rules {
namespace {

constexpr std::array<std::string_view, 22> kPermittedAnnotations = {
    "Text",     "Link",      "FreeText",  "Line",        "Square",  "Circle",    "Polygon",
    "PolyLine", "Highlight", "Underline", "Squiggly",    "StrikeOut", "Stamp",   "Caret",
    "Ink",      "Popup",     "FileAttachment", "Widget", "PrinterMark", "TrapNet", "Watermark",
    "Redact"};

constexpr RuleRef kRules[] = {
    {"6.3.1", 1}, {"6.3.2", 1}, {"6.3.2", 2}, {"6.3.3", 1}, {"6.3.3", 2}, {"6.3.3", 3},
    {"6.3.3", 4}, {"6.4.1", 1}, {"6.4.1", 2}, {"6.4.1", 3}, {"6.4.2", 1}, {"6.4.2", 2},
    {"6.4.3", 1}, {"6.4.3", 2}, {"6.4.3", 3}, {"6.5.1", 1}, {"6.5.1", 2}, {"6.5.2", 1},
    {"6.5.2", 2},
};

// Bounds two walks: inherited looks at no more than 64 dictionaries on the way up, and field goes
// no deeper than level 64 on the way down. Direct objects carry no identity to remember, so for
// them this limit is the guard.
constexpr int kMaxDepth = 64;

// Drops the slash, so /Widget becomes Widget. A missing entry or a value of another type gives an
// empty string, which callers treat as no name.
std::string nameOf(Object value) {
    return value.isName() ? value.getName().substr(1) : std::string();
}

bool isTrue(Object value) { return value.isBool() && value.getBoolValue(); }

// The value of a field attribute, looked up through the field's ancestors.
Object inherited(Object field, const char* key) {
    // A Parent chain that loops ends at the first indirect object met twice; the result is then
    // null, as when no ancestor has the key.
    std::set<QPDFObjGen> seen;
    for (int up = 0; field.isDictionary() && up < kMaxDepth; ++up) {
        if (field.hasKey(key)) return field.getKey(key);
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) break;
        field = field.getKey("/Parent");
    }
    return Object::newNull();
}

// One instance serves one document: the sets of visited objects are never cleared, so a second run
// on it would skip fields and actions already seen.
class InteractiveCheck {
public:
    InteractiveCheck(CheckContext& context, Findings& findings)
        : m_context(context), m_findings(findings) {}

    void run() {
        auto root = m_context.doc().catalog();
        if (!root) return;
        Object catalog = *root;
        if (catalog.hasKey("/AA")) m_findings.report("6.5.2", 1, {objectNumber(catalog), 0});
        if (isTrue(catalog.getKey("/NeedsRendering")))
            m_findings.report("6.4.2", 2, {objectNumber(catalog), 0});
        const auto& pages = m_context.pages();
        for (std::size_t i = 0; i < pages.size(); ++i) page(pages[i], static_cast<int>(i + 1));
        form(catalog.getKey("/AcroForm"));
        actions();
    }

private:
    void page(Object page, int number) {
        if (page.hasKey("/AA")) m_findings.report("6.5.2", 2, {objectNumber(page), number});
        Object annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        for (auto& annot : annots.aitems()) {
            try {
                annotation(annot, number);
            } catch (const std::exception&) {
                // an annotation the library cannot read is not judged here
            }
        }
    }

    void annotation(Object annot, int page) {
        if (!annot.isDictionary()) return;
        const Location where{objectNumber(annot), page};
        const std::string subtype = nameOf(annot.getKey("/Subtype"));
        if (!isPermittedAnnotationSubtype(subtype))
            m_findings.report("6.3.1", 1, where, "/Subtype /" + subtype);
        Object flags = annot.getKey("/F");
        if (!flags.isInteger()) {
            // A Popup is excused only for a missing or non-integer F; an integer F is tested like
            // any other. F 4 (print) conforms, F 6 also has the hidden bit 2 and is reported, and
            // F 0 is reported because print is clear.
            if (subtype != "Popup") m_findings.report("6.3.2", 1, where, "/Subtype /" + subtype);
        } else if (!annotationFlagsConform(flags.getIntValue())) {
            m_findings.report("6.3.2", 2, where, "/F " + std::to_string(flags.getIntValue()));
        }
        Object appearance = annot.getKey("/AP");
        if (!appearance.isDictionary()) {
            // Both stay 0 when Rect is not an array of four, and needsAppearance then treats the
            // rectangle as empty.
            double width = 0, height = 0;
            Object rect = annot.getKey("/Rect");
            if (rect.isArray() && rect.getArrayNItems() == 4) {
                double r[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    Object v = rect.getArrayItem(k);
                    if (v.isNumber()) r[k] = v.getNumericValue();
                }
                // The corners may come in either order: a Rect of 300 500 100 450 gives 200 by 50.
                width = std::fabs(r[2] - r[0]);
                height = std::fabs(r[3] - r[1]);
            }
            if (needsAppearance(subtype, width, height))
                m_findings.report("6.3.3", 1, where, "/Subtype /" + subtype);
        } else {
            for (const std::string& key : appearance.getKeys())
                if (key != "/N") m_findings.report("6.3.3", 2, where, "AP " + key);
            Object normal = appearance.getKey("/N");
            // A widget that is a kid of a button field may have no FT of its own, so the type is
            // looked up through its ancestors. A button's N has to be a dictionary of states, and
            // a missing N is reported too; elsewhere N has to be a stream, and a missing N passes
            // this test.
            const bool button =
                subtype == "Widget" && nameOf(inherited(annot, "/FT")) == "Btn";
            if (button && !(normal.isDictionary() && !normal.isStream()))
                m_findings.report("6.3.3", 3, where);
            else if (!button && appearance.hasKey("/N") && !normal.isStream())
                m_findings.report("6.3.3", 4, where, "/Subtype /" + subtype);
        }
        if (subtype == "Widget") {
            if (annot.hasKey("/A")) m_findings.report("6.4.1", 1, where, "/A");
            if (annot.hasKey("/AA")) m_findings.report("6.4.1", 1, where, "/AA");
        }
    }

    void form(Object acroForm) {
        if (!acroForm.isDictionary()) return;
        const Location where{objectNumber(acroForm), 0};
        if (isTrue(acroForm.getKey("/NeedAppearances"))) m_findings.report("6.4.1", 3, where);
        if (acroForm.hasKey("/XFA")) m_findings.report("6.4.2", 1, where);
        Object fields = acroForm.getKey("/Fields");
        if (fields.isArray())
            for (auto& field : fields.aitems()) this->field(field, 0);
    }

    void field(Object field, int depth) {
        if (!field.isDictionary() || depth > kMaxDepth) return;
        // Marks the field before its kids are visited, so a Kids entry pointing back to an
        // ancestor stops here, and a field listed under two parents is judged once.
        if (field.isIndirect() && !m_fields.insert(field.getObjGen()).second) return;
        // A widget merged with its field is judged as a widget (A and AA barred there).
        if (field.hasKey("/AA") && nameOf(field.getKey("/Subtype")) != "Widget")
            m_findings.report("6.4.1", 2, {objectNumber(field), 0});
        // V is read from this very field, not inherited, so a kid without its own V does not bring
        // up its parent's signature a second time.
        if (nameOf(inherited(field, "/FT")) == "Sig") signature(field.getKey("/V"));
        Object kids = field.getKey("/Kids");
        if (kids.isArray())
            for (auto& kid : kids.aitems()) this->field(kid, depth + 1);
    }

    void signature(Object value) {
        if (!value.isDictionary()) return;
        const Location where{objectNumber(value), 0};
        if (!m_context.bytes().empty()) byteRange(value, where);
        signedData(value, where);
    }

    // The signed bytes must be the whole file but the signature value itself.
    void byteRange(Object value, const Location& where) {
        Object range = value.getKey("/ByteRange");
        // An entry that is missing or not an integer stays -1, which fails the test below.
        std::int64_t r[4] = {-1, -1, -1, -1};
        if (range.isArray() && range.getArrayNItems() == 4)
            for (int k = 0; k < 4; ++k)
                if (range.getArrayItem(k).isInteger()) r[k] = range.getArrayItem(k).getIntValue();
        const auto size = static_cast<std::int64_t>(m_context.bytes().size());
        // In a file of 1000 bytes, 0 400 600 400 passes when byte 400 is < and byte 599 is >: the
        // signed ranges end at 400 and 1000, and the gap begins and ends with the delimiters of
        // the hex string. The order matters, since the earlier comparisons establish that r[1] and
        // r[2] - 1 lie inside the file before the bytes are read.
        const bool whole = r[0] == 0 && r[1] > 0 && r[2] > r[1] && r[3] >= 0 &&
                           r[2] + r[3] == size && m_context.bytes()[r[1]] == '<' &&
                           m_context.bytes()[r[2] - 1] == '>';
        if (!whole) m_findings.report("6.4.3", 1, where);
    }

    // A CMS signature value carries its signer's certificate and has that one signer. Other
    // kinds of value (a PKCS#1 signature, a time stamp) are not judged. A value that cannot be
    // read as a SignedData (garbage, or a length running past the string) has no certificate
    // to find and is reported as such; its signers cannot be counted.
    void signedData(Object value, const Location& where) {
        Object kind = entry(value, "/SubFilter");
        if (kind.isNull()) kind = entry(value, "/Filter");
        if (!holdsSignedData(nameOf(kind))) return;
        Object contents = entry(value, "/Contents");
        const SignedDataSummary summary =
            readSignedData(contents.isString() ? contents.getStringValue() : std::string());
        if (!summary.readable) {
            m_findings.report("6.4.3", 2, where, "unreadable signature value");
            return;
        }
        // Both tests run, so one value can be reported for a missing certificate and for its
        // number of signers; zero signers is reported as well.
        if (!summary.signerCertificates)
            m_findings.report("6.4.3", 2, where, "no signer certificate");
        if (summary.signers != 1)
            m_findings.report("6.4.3", 3, where, std::to_string(summary.signers) + " signers");
    }

    // Every action dictionary of the file: the A, OpenAction and Next entries of any
    // dictionary, and the entries of additional-actions dictionaries.
    void actions() {
        const std::vector<Object>& objects = m_context.objects();
        for (const CheckContext::NestedValue& nested : m_context.nestedValues()) {
            Object value = nested.value;
            if (value.isArray()) continue;
            try {
                actionsOf(value, objectNumber(objects[nested.owner]));
            } catch (const std::exception&) {
            }
        }
    }

    void actionsOf(Object value, int owner) {
        Object dict = value.isStream() ? value.getDict() : value;
        // OpenAction can be a destination array, whose items action passes over unless they are
        // dictionaries with an S name. A Next chain is not followed from here: the Next of a
        // following action is looked up when actions comes to that dictionary.
        for (const char* key : {"/A", "/OpenAction", "/Next"}) {
            Object value = entry(dict, key);
            if (value.isArray())
                for (auto& item : value.aitems()) action(item, owner);
            else
                action(value, owner);
        }
        Object additional = entry(dict, "/AA");
        if (additional.isDictionary())
            for (const std::string& key : additional.getKeys()) action(additional.getKey(key), owner);
    }

    void action(Object action, int owner) {
        // A destination, or a structure attribute object, is no action.
        if (!action.isDictionary() || action.hasKey("/O")) return;
        const std::string type = nameOf(action.getKey("/S"));
        if (type.empty()) return;
        // A direct action has no number of its own, so its finding names the object that holds it.
        const int number = action.isIndirect() ? action.getObjectID() : owner;
        // An indirect action can be reached through many links or widgets but is reported once;
        // direct ones are judged wherever they occur.
        if (action.isIndirect() && !m_actions.insert(action.getObjGen()).second) return;
        if (type == "Named") {
            const std::string named = nameOf(action.getKey("/N"));
            if (!isAllowedAction(type, named))
                m_findings.report("6.5.1", 2, {number, 0}, "/N /" + named);
        } else if (!isAllowedAction(type, "")) {
            m_findings.report("6.5.1", 1, {number, 0}, "/S /" + type);
        }
    }

    CheckContext& m_context;
    Findings& m_findings;
    std::set<QPDFObjGen> m_fields, m_actions;
};

void run(CheckContext& context, Findings& findings) { InteractiveCheck(context, findings).run(); }

} // namespace

bool isPermittedAnnotationSubtype(std::string_view subtype) {
    for (std::string_view kind : kPermittedAnnotations)
        if (subtype == kind) return true;
    return false;
}

bool needsAppearance(std::string_view subtype, double width, double height) {
    if (subtype == "Popup" || subtype == "Link") return false;
    // Only a rectangle empty on both sides is exempt: 0 by 20 still needs an appearance.
    return !(width == 0 && height == 0);
}

bool isAllowedAction(std::string_view type, std::string_view named) {
    if (type == "Named")
        return named == "NextPage" || named == "PrevPage" || named == "FirstPage" ||
               named == "LastPage";
    return type == "GoTo" || type == "GoToR" || type == "GoToE" || type == "Thread" ||
           type == "URI" || type == "SubmitForm";
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const Family& interactiveFamily() {
    static const Family family{"annotations, forms and actions", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
