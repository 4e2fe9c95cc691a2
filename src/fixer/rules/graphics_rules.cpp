// The graphics check: output intents, ICC profiles, Separation and DeviceN colour spaces,
// graphics states and halftones, image and form XObjects, JPEG 2000 data, blend modes, page boxes
// and transparency, and the names that must be valid UTF-8. One walk over the object table and
// the direct objects inside each object.

#include "fixer/rules/graphics_rules.h"

#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>

#include "fixer/content/operators.h"
#include "fixer/conformance/names.h"
#include "fixer/rules/families.h"
#include "fixer/rules/jpx_header.h"
#include "fixer/rules/output_intent.h"

namespace nuvra::fixer::rules {
namespace {

// These pairs match the clause and test numbers passed to report below, so keep both in step when
// a test is added or dropped.
constexpr RuleRef kRules[] = {
    {"6.1.8", 1},   {"6.1.13", 9},  {"6.1.13", 11}, {"6.2.3", 1},   {"6.2.3", 2},
    {"6.2.3", 3},   {"6.2.4.2", 1}, {"6.2.4.4", 1}, {"6.2.4.4", 2}, {"6.2.5", 1},
    {"6.2.5", 2},   {"6.2.5", 3},   {"6.2.5", 4},   {"6.2.5", 5},   {"6.2.5", 6},
    {"6.2.6", 1},   {"6.2.8", 1},   {"6.2.8", 2},   {"6.2.8", 3},   {"6.2.8", 4},
    {"6.2.8", 5},   {"6.2.8.3", 1}, {"6.2.8.3", 2}, {"6.2.8.3", 3}, {"6.2.8.3", 4},
    {"6.2.8.3", 5}, {"6.2.9", 1},   {"6.2.9", 2},   {"6.2.9", 3},   {"6.2.10", 1},
    {"6.2.10", 2},
};

// Direct objects nest only as deep as the parser allowed; this bounds the walk all the same.
constexpr int kMaxNesting = 64;
// 64 MiB, the limit handed to decodeStream for ICC profiles. A profile for which decoding yields
// nothing is left unjudged.
constexpr std::size_t kMaxProfileBytes = 64u << 20;
// Tint transforms and alternates compared by value: streams up to this size are decoded.
constexpr std::size_t kMaxComparedStreamBytes = 4u << 20;

// The empty string stands for "not a name". Since names carry their slash, it never equals one of
// the literals it is compared with, so callers need no type test of their own.
std::string nameOf(Object value) { return value.isName() ? value.getName() : std::string(); }

// The library counts a key whose value is null as absent, so an entry set to null raises no
// finding here.
bool hasKey(Object dict, const char* key) { return dict.hasKey(key); }

// Unknown is kept apart from Different so that a comparison that could not be finished is not
// reported as a mismatch; checkSeparation acts on Different alone.
enum class Sameness { Same, Different, Unknown };

// Compares two objects by value: direct and indirect forms alike, streams by their dictionaries
// (Length and filters aside) and decoded data.
class ValueComparer {
public:
    explicit ValueComparer(PdfDocument& doc) : m_doc(doc) {}

    // Goes from the cheapest test to the dearest and returns at the first part that is not Same.
    // An Unknown part therefore ends the comparison too, even if a later part would differ.
    Sameness compare(Object a, Object b, int depth = 0) {
        // This also ends the recursion when objects refer back to themselves, which indirect
        // references allow.
        if (depth > kMaxNesting) return Sameness::Unknown;
        // One object is equal to itself, so nothing has to be walked or decoded.
        if (a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen())
            return Sameness::Same;
        // Must come before the type test: integer 1 and real 1.0 have different type codes but are
        // the same value.
        if (a.isNumber() && b.isNumber())
            return a.getNumericValue() == b.getNumericValue() ? Sameness::Same : Sameness::Different;
        // Past this line both values have the same type, which is why the branches below test only
        // the first one.
        if (a.getTypeCode() != b.getTypeCode()) return Sameness::Different;
        if (a.isName()) return a.getName() == b.getName() ? Sameness::Same : Sameness::Different;
        if (a.isString())
            return a.getStringValue() == b.getStringValue() ? Sameness::Same : Sameness::Different;
        if (a.isBool())
            return a.getBoolValue() == b.getBoolValue() ? Sameness::Same : Sameness::Different;
        if (a.isNull()) return Sameness::Same;
        if (a.isArray()) {
            if (a.getArrayNItems() != b.getArrayNItems()) return Sameness::Different;
            for (int i = 0, n = a.getArrayNItems(); i < n; ++i)
                if (auto s = compare(a.getArrayItem(i), b.getArrayItem(i), depth + 1);
                    s != Sameness::Same)
                    return s;
            return Sameness::Same;
        }
        if (a.isStream()) {
            // The dictionaries go first because a difference there saves decoding both streams.
            // The depth is passed unchanged, since compareDictionaries adds one for each value
            // itself.
            if (auto s = compareDictionaries(a.getDict(), b.getDict(), depth, true);
                s != Sameness::Same)
                return s;
            // Decoded bytes are compared so that the same function stored under two different
            // filters still counts as the same.
            auto da = m_doc.decodeStream(a, kMaxComparedStreamBytes);
            auto db = m_doc.decodeStream(b, kMaxComparedStreamBytes);
            if (!da || !db) return Sameness::Unknown;
            return *da == *db ? Sameness::Same : Sameness::Different;
        }
        if (a.isDictionary()) return compareDictionaries(a, b, depth, false);
        return Sameness::Unknown;
    }

private:
    // For streams, the keys that describe how the data is stored are ignored, as the decoded data
    // is compared instead. In a plain dictionary those keys count like others.
    Sameness compareDictionaries(Object a, Object b, int depth, bool stream) {
        auto coding = [stream](const std::string& key) {
            return stream && (key == "/Length" || key == "/Filter" || key == "/DecodeParms" ||
                              key == "/DL");
        };
        // The union of both key sets is needed: walking the keys of one side would miss an entry
        // that only the other side has.
        std::set<std::string> keys;
        for (const auto& k : a.getKeys())
            if (!coding(k)) keys.insert(k);
        for (const auto& k : b.getKeys())
            if (!coding(k)) keys.insert(k);
        for (const auto& k : keys) {
            if (a.hasKey(k) != b.hasKey(k)) return Sameness::Different;
            if (auto s = compare(a.getKey(k), b.getKey(k), depth + 1); s != Sameness::Same)
                return s;
        }
        return Sameness::Same;
    }

    PdfDocument& m_doc;
};

// Holds the state of one pass over one document. Each entry point sets m_owner before it can
// report, and the sets of checked objects keep a shared profile or graphics state from being
// judged again at every use.
class GraphicsCheck {
public:
    GraphicsCheck(CheckContext& context, Findings& findings)
        : m_context(context), m_findings(findings), m_comparer(context.doc()) {}

    // Output intents go first because they share m_checkedProfiles with checkIccProfile. A profile
    // used both ways is then judged by the stricter output intent test; the other order would mark
    // it as done before that test ran.
    void run() {
        checkOutputIntents();
        const std::vector<Object>& objects = m_context.objects();
        for (const CheckContext::NestedValue& nested : m_context.nestedValues()) {
            // A direct value has no object number of its own, so findings on it are placed at the
            // object table entry that contains it.
            m_owner = objects[nested.owner];
            // The try block sits inside the loop so that one unreadable value costs only its own
            // checks and the walk goes on.
            try {
                inspect(nested.value);
            } catch (const std::exception&) {
                // A value the library cannot read is judged by the other families.
            }
        }
        for (const Object& page : m_context.pages()) {
            try {
                checkPage(page);
            } catch (const std::exception&) {
            }
        }
    }

private:
    // The location comes from m_owner and not from an argument, so a caller must have set m_owner
    // to the object it is judging.
    void report(std::string_view clause, int test, std::string_view detail = {}) {
        m_findings.report(clause, test,
                          Location{objectNumber(m_owner), m_context.pageNumber(m_owner)}, detail);
    }

    void checkOutputIntents() {
        auto root = m_context.doc().catalog();
        if (!root) return;
        Object intents = root->getKey("/OutputIntents");
        if (!intents.isArray()) return;
        m_owner = *root;
        std::set<QPDFObjGen> profiles;
        for (Object intent : intents.aitems()) {
            if (!intent.isDictionary()) continue;
            if (intent.isIndirect()) m_owner = intent;
            if (hasKey(intent, "/DestOutputProfileRef")) report("6.2.3", 3);
            Object profile = entry(intent, "/DestOutputProfile");
            if (!profile.isStream()) continue;
            // Profiles are counted by object identity, before the skip below. Two intents that
            // share one stream give one entry and pass; two streams give two entries and a
            // finding, even if their bytes are equal.
            profiles.insert(profile.getObjGen());
            // The insert both tests and marks: a profile met a second time is not decoded again.
            if (!m_checkedProfiles.insert(profile.getObjGen()).second) continue;
            auto data = m_context.doc().decodeStream(profile, kMaxProfileBytes);
            if (!data) continue;
            auto header = readIccHeader(*data);
            if (!header || !isOutputIntentProfile(*header))
                report("6.2.3", 1, header ? std::string(header->deviceClass) + " " +
                                                std::string(header->colourSpace)
                                          : "no ICC header");
        }
        if (profiles.size() > 1) report("6.2.3", 2);
    }

    // A stream is looked at twice, first by its /Subtype as an image or form, then through its
    // dictionary like any other dictionary.
    void inspect(Object value) {
        if (value.isArray()) {
            inspectArray(value);
            return;
        }
        Object dict = value.isStream() ? value.getDict() : value;
        if (value.isStream()) inspectStream(value, dict);
        inspectDictionary(dict);
    }

    void checkUtf8Name(Object name) {
        if (name.isName() && !conformance::isValidUtf8(std::string_view(name.getName()).substr(1)))
            report("6.1.8", 1, name.unparse());
    }

    // Colour spaces are recognised by their shape, an array that starts with a family name,
    // wherever they occur. The length tests guarantee the items read later: checkSeparation uses
    // items 2 and 3, hence at least four.
    void inspectArray(Object array) {
        const int n = array.getArrayNItems();
        if (n < 2) return;
        const std::string family = nameOf(array.getArrayItem(0));
        if (family == "/ICCBased") {
            checkIccProfile(array.getArrayItem(1));
        } else if (family == "/Separation" && n >= 4) {
            Object name = array.getArrayItem(1);
            checkUtf8Name(name);
            if (name.isName()) checkSeparation(name.getName(), array);
        } else if (family == "/DeviceN" && n >= 4) {
            checkDeviceN(array);
        }
    }

    void checkIccProfile(Object profile) {
        // The stream test comes before the insert, so values of other kinds never enter the set.
        if (!profile.isStream() || !m_checkedProfiles.insert(profile.getObjGen()).second) return;
        auto data = m_context.doc().decodeStream(profile, kMaxProfileBytes);
        if (!data) return; // undecodable data is the file structure's concern
        auto header = readIccHeader(*data);
        if (!header || !isColourSpaceProfile(*header))
            report("6.2.4.2", 1,
                   header ? std::string(header->deviceClass) + " " + std::string(header->colourSpace)
                          : "no ICC header");
    }

    // Every Separation of one colourant name has the same alternate space and tint transform.
    void checkSeparation(const std::string& name, Object array) {
        // The first array seen for a name becomes the reference, and later ones are compared with
        // it and not with each other. If A comes first and B and C both differ from A, B and C
        // each get a finding.
        auto [first, added] = m_separations.try_emplace(name, array);
        // Meeting the reference itself again needs no comparison.
        if (added || (array.isIndirect() && first->second.isIndirect() &&
                      array.getObjGen() == first->second.getObjGen()))
            return;
        // Item 2 is the alternate space and item 3 the tint transform. The return after a finding
        // limits each array to one, even when both differ.
        for (int i : {2, 3})
            if (m_comparer.compare(first->second.getArrayItem(i), array.getArrayItem(i)) ==
                Sameness::Different) {
                report("6.2.4.4", 2, Object::newName(name).unparse());
                return;
            }
    }

    void checkDeviceN(Object array) {
        Object names = array.getArrayItem(1);
        if (!names.isArray()) return;
        if (static_cast<std::size_t>(names.getArrayNItems()) > kMaxDeviceNColourants)
            report("6.1.13", 9, std::to_string(names.getArrayNItems()) + " colourants");
        // The attributes dictionary is the optional fifth item. Without it there are no colorants,
        // so a spot colour name in a four-item array is reported.
        Object attributes = array.getArrayNItems() > 4 ? array.getArrayItem(4) : Object::newNull();
        Object colorants = attributes.isDictionary() ? entry(attributes, "/Colorants")
                                                     : Object::newNull();
        // Only an NChannel space names its process components here. Those names are then accepted
        // without a /Colorants entry, as the CMYK names and None are.
        std::set<std::string> process;
        if (attributes.isDictionary() && nameOf(entry(attributes, "/Subtype")) == "/NChannel") {
            Object p = entry(attributes, "/Process");
            Object components = p.isDictionary() ? entry(p, "/Components") : Object::newNull();
            if (components.isArray())
                for (Object c : components.aitems())
                    if (c.isName()) process.insert(c.getName());
        }
        // For example, [/Cyan /Spot1] without /Colorants passes Cyan and reports Spot1. The loop
        // stops there, so an array gets at most one finding for missing colorants.
        for (Object name : names.aitems()) {
            checkUtf8Name(name);
            if (!name.isName()) continue;
            const std::string n = name.getName();
            if (n == "/None" || n == "/Cyan" || n == "/Magenta" || n == "/Yellow" ||
                n == "/Black" || process.count(n))
                continue;
            if (!colorants.isDictionary() || !colorants.hasKey(n)) {
                report("6.2.4.4", 1, name.unparse());
                break;
            }
        }
        // Dictionary keys arrive as strings with their slash, so they are wrapped as names to go
        // through the same check.
        if (colorants.isDictionary())
            for (const std::string& key : colorants.getKeys())
                checkUtf8Name(Object::newName(key));
    }

    void inspectDictionary(Object dict) {
        // A graphics state need not state its /Type, so states are also reached through the
        // resource dictionary that names them. The branch on /Type below catches the ones that do
        // state it.
        if (hasKey(dict, "/ExtGState")) {
            Object states = dict.getKey("/ExtGState");
            if (states.isDictionary())
                for (const std::string& key : states.getKeys())
                    checkGraphicsState(states.getKey(key));
        }
        const std::string type = nameOf(entry(dict, "/Type"));
        if (type == "/ExtGState") {
            checkGraphicsState(dict);
        } else if (type == "/Font") {
            checkUtf8Name(entry(dict, "/BaseFont"));
        } else if (type == "/FontDescriptor") {
            checkUtf8Name(entry(dict, "/FontName"));
        } else if (type == "/StructTreeRoot") {
            // Both sides of a role map entry are names, the custom type and the type it maps to,
            // so key and value are both checked.
            Object roles = entry(dict, "/RoleMap");
            if (roles.isDictionary())
                for (const std::string& key : roles.getKeys()) {
                    checkUtf8Name(Object::newName(key));
                    checkUtf8Name(roles.getKey(key));
                }
        }
        // A structure element: its Type is optional, its parent and type are not.
        if (type == "/StructElem" || (type.empty() && hasKey(dict, "/P") && hasKey(dict, "/K")))
            checkUtf8Name(entry(dict, "/S"));
    }

    void checkGraphicsState(Object gs) {
        if (!gs.isDictionary()) return;
        // Only indirect states are remembered. Direct objects all share the object number 0, so
        // recording them would make every direct state after the first look already checked.
        if (gs.isIndirect() && !m_checkedStates.insert(gs.getObjGen()).second) return;
        if (hasKey(gs, "/TR")) report("6.2.5", 1);
        // nameOf gives an empty string for a function or other value that is no name, so such a
        // /TR2 is reported just like a name other than Default.
        if (hasKey(gs, "/TR2") && !isAllowedTransfer2(nameOf(gs.getKey("/TR2"))))
            report("6.2.5", 2, gs.getKey("/TR2").unparse());
        if (hasKey(gs, "/HTP")) report("6.2.5", 3);
        if (hasKey(gs, "/HT")) checkHalftone(gs.getKey("/HT"));
        Object intent = entry(gs, "/RI");
        if (intent.isName() && !isStandardIntent(intent.getName()))
            report("6.2.6", 1, intent.unparse());
        Object blend = entry(gs, "/BM");
        // /BM may be one name or an array of names; both become a list here. A missing /BM gives a
        // list with one null, which the name test below skips.
        std::vector<Object> modes = blend.isArray() ? blend.getArrayAsVector()
                                                    : std::vector<Object>{blend};
        for (Object mode : modes)
            if (mode.isName() && !isStandardBlendMode(mode.getName())) {
                report("6.2.10", 1, mode.unparse());
                break;
            }
    }

    void checkHalftone(Object halftone) {
        // A halftone with threshold data is a stream, and its dictionary carries the same entries
        // as a plain halftone dictionary.
        Object dict = halftone.isStream() ? halftone.getDict() : halftone;
        if (!dict.isDictionary()) return; // the name Default
        // This guard must stay ahead of the next line: it proves /HalftoneType to be an integer, 1
        // or 5, before it is read as one.
        if (!checkHalftoneDictionary(dict)) return;
        if (dict.getKey("/HalftoneType").getIntValue() != 5) {
            // One screen for every colourant: no colourant it could be a transfer for.
            if (hasKey(dict, "/TransferFunction")) report("6.2.5", 6, "halftone of all colourants");
            return;
        }
        // A type 5 halftone maps colourant names to halftones but also holds entries such as
        // /HalftoneType itself. The test for a dictionary with its own /HalftoneType sorts those
        // out.
        for (const std::string& key : dict.getKeys()) {
            Object component = dict.getKey(key);
            if (component.isStream()) component = component.getDict();
            if (!component.isDictionary() || !hasKey(component, "/HalftoneType")) continue;
            // The result is not used, so a component of a disallowed type still has its transfer
            // function judged below.
            checkHalftoneDictionary(component);
            if (isHalftoneDefault(key)) continue;
            const bool transfer = hasKey(component, "/TransferFunction");
            // Equality means a finding in both directions. Cyan with a transfer function gives
            // true == true and is reported, and a spot colour without one gives false == false and
            // is reported. Cyan without one and a spot colour with one both pass.
            if (transfer == isPrimaryColourant(key))
                report("6.2.5", 6, Object::newName(key).unparse());
        }
    }

    // Type and name of one halftone; true when its type is allowed.
    bool checkHalftoneDictionary(Object dict) {
        // Reported on its own; the name has no effect on the result, which depends on the type
        // alone.
        if (hasKey(dict, "/HalftoneName")) report("6.2.5", 5);
        Object type = entry(dict, "/HalftoneType");
        if (type.isInteger() && isAllowedHalftoneType(type.getIntValue())) return true;
        report("6.2.5", 4, type.unparse());
        return false;
    }

    // Each forbidden entry of a form gets its own finding, so one form can yield several under the
    // same test, told apart by the detail.
    void inspectStream(Object stream, Object dict) {
        const std::string subtype = nameOf(entry(dict, "/Subtype"));
        if (subtype == "/Image") {
            checkImage(stream, dict);
        } else if (subtype == "/Form") {
            if (hasKey(dict, "/OPI")) report("6.2.9", 1, "/OPI");
            if (hasKey(dict, "/PS")) report("6.2.9", 1, "/PS");
            if (nameOf(entry(dict, "/Subtype2")) == "/PS") report("6.2.9", 1, "/Subtype2 /PS");
            if (hasKey(dict, "/Ref")) report("6.2.9", 2);
        } else if (subtype == "/PS") {
            report("6.2.9", 3);
        }
    }

    void checkImage(Object stream, Object dict) {
        if (hasKey(dict, "/Alternates")) report("6.2.8", 1);
        if (hasKey(dict, "/OPI")) report("6.2.8", 2);
        Object interpolate = entry(dict, "/Interpolate");
        if (interpolate.isBool() && interpolate.getBoolValue()) report("6.2.8", 3);
        Object mask = entry(dict, "/ImageMask");
        // The flag selects both the allowed depths and the test number: 8 bits pass for an
        // ordinary image but are reported as test 5 for a mask. A missing /BitsPerComponent is not
        // judged.
        const bool imageMask = mask.isBool() && mask.getBoolValue();
        Object bits = entry(dict, "/BitsPerComponent");
        if (bits.isInteger() && !isAllowedBitsPerComponent(bits.getIntValue(), imageMask))
            report("6.2.8", imageMask ? 5 : 4, bits.unparse());
        Object intent = entry(dict, "/Intent");
        if (intent.isName() && !isStandardIntent(intent.getName()))
            report("6.2.6", 1, intent.unparse());
        Object filter = entry(dict, "/Filter");
        // A filter array with one item means the same as the bare name. A longer chain stays an
        // array and is not checked as JPEG 2000, because its raw bytes would still be coded by
        // another filter.
        if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
        // Without a /ColorSpace entry, the image takes its colour from the JPEG 2000 data, and
        // only then are the colour boxes judged.
        if (nameOf(filter) == "/JPXDecode") checkJpx(stream, !hasKey(dict, "/ColorSpace"));
    }

    void checkJpx(Object stream, bool colourFromData) {
        // The raw bytes are wanted, since the header to be read belongs to the JPEG 2000 data
        // itself and would be lost by decoding to pixels.
        auto raw = PdfDocument::rawStreamData(stream);
        if (!raw) return; // unreadable data is the file structure's concern
        auto header = readJpxHeader(*raw);
        if (!header) return; // data that cannot be read is no certain fault of these rules
        const int channels = header->colourChannels;
        if (channels != 1 && channels != 3 && channels != 4)
            report("6.2.8.3", 1, std::to_string(channels) + " channels");
        // Depths from 1 to 38 pass, provided the channels share one depth. When they do not, the
        // detail says so, as a single number would mislead.
        if (!header->sameDepth || header->depth < 1 || header->depth > 38)
            report("6.2.8.3", 5,
                   header->sameDepth ? std::to_string(header->depth) + " bits" : "mixed depths");
        if (!colourFromData) return;
        const auto& boxes = header->colourBoxes;
        // With several colour boxes, exactly one must have approximation 1. Values 1 and 0 add up
        // to 1 and pass, while 0 and 0 or 1 and 1 are reported. A single box is not held to this.
        if (boxes.size() > 1) {
            int approximate = 0;
            for (const auto& box : boxes) approximate += box.approximation == 1;
            if (approximate != 1) report("6.2.8.3", 2);
        }
        for (const auto& box : boxes) {
            // The range test comes first, so a box gets at most one finding, and the enumerated
            // space is looked at only for method 1.
            if (box.method < 1 || box.method > 3)
                report("6.2.8.3", 3, "METH " + std::to_string(box.method));
            else if (box.method == 1 && box.enumeratedSpace == 19)
                report("6.2.8.3", 4);
        }
    }

    // Page boxes, and the blending colour space of a page that uses transparency when the
    // document has no PDF/A output intent.
    void checkPage(Object page) {
        // Findings on a page's boxes are placed at the page, even when the box was inherited from
        // a node above it.
        m_owner = page;
        for (const char* key : {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
            // In PDF the media and crop boxes can be inherited through the page tree, while the
            // other three are read from the page alone.
            const bool inherited = std::string_view(key) == "/MediaBox" ||
                                   std::string_view(key) == "/CropBox";
            Object box = inherited ? inheritedEntry(page, key) : entry(page, key);
            if (!box.isArray() || box.getArrayNItems() != 4) continue;
            double v[4];
            bool numbers = true;
            for (int i = 0; i < 4; ++i) {
                Object n = box.getArrayItem(i);
                numbers = numbers && n.isNumber();
                // Once one item is not a number, the flag stays false and no later item is read as
                // one; the box is then skipped below.
                v[i] = numbers ? n.getNumericValue() : 0;
            }
            if (!numbers) continue;
            // A box may give its corners in either order, so [612 792 0 0] measures 612 by 792,
            // the same as [0 0 612 792].
            const double width = std::abs(v[2] - v[0]), height = std::abs(v[3] - v[1]);
            if (!isAllowedPageExtent(width, height))
                report("6.1.13", 11, std::string(key) + " " + box.unparse());
        }
        // The output intent belongs to the document, so it is read for the first page that gets
        // here and kept for the rest. The flag is set after the read, so if the read throws, the
        // next page tries again.
        if (!m_intentKnown) {
            m_pdfaIntent = readPdfaOutputIntent(m_context.doc()).present;
            m_intentKnown = true;
        }
        if (m_pdfaIntent) return;
        Object group = entry(page, "/Group");
        // A page group with its own colour space settles the blending space, so the resources need
        // not be searched.
        if (group.isDictionary() && hasKey(group, "/CS")) return;
        if (usesTransparency(inheritedEntry(page, "/Resources")))
            report("6.2.10", 2);
    }

    // Climbs from the page through /Parent and returns the nearest value, so a page's own entry
    // wins over its ancestors'. Returns null when no node has the key.
    static Object inheritedEntry(Object page, const char* key) {
        std::set<QPDFObjGen> seen;
        Object node = page;
        for (int depth = 0; depth < kMaxNesting && node.isDictionary(); ++depth) {
            // A /Parent chain that leads back to a node already visited ends here. Direct nodes
            // have no identity to record, so the depth limit alone bounds them.
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
            if (node.hasKey(key)) return node.getKey(key);
            node = entry(node, "/Parent");
        }
        return Object::newNull();
    }

    // True when the resources hold a graphics state or XObject that certainly brings
    // transparency: a soft mask, a constant alpha below 1, a blend mode other than Normal, an
    // image with a soft mask, a form that is a transparency group.
    static bool usesTransparency(Object resources) {
        if (!resources.isDictionary()) return false;
        // Looks only at the entries of this resource dictionary; the resources of a form inside it
        // are not followed.
        Object states = entry(resources, "/ExtGState");
        if (states.isDictionary())
            for (const std::string& key : states.getKeys()) {
                Object gs = states.getKey(key);
                if (!gs.isDictionary()) continue;
                Object mask = entry(gs, "/SMask");
                // Only a dictionary counts as a soft mask, because /SMask may also be the name
                // None, which turns masking off.
                if (mask.isDictionary()) return true;
                for (const char* alpha : {"/CA", "/ca"}) {
                    Object a = entry(gs, alpha);
                    // An alpha of 1 is opaque and does not count, while 0.5 does. Stroking and
                    // filling alpha are treated alike.
                    if (a.isNumber() && a.getNumericValue() < 1) return true;
                }
                Object blend = entry(gs, "/BM");
                // Only the first name of an array is considered here, unlike in
                // checkGraphicsState, which looks through the names until it finds a nonstandard
                // one.
                if (blend.isArray() && blend.getArrayNItems() > 0) blend = blend.getArrayItem(0);
                if (blend.isName() && blend.getName() != "/Normal" &&
                    blend.getName() != "/Compatible")
                    return true;
            }
        Object xobjects = entry(resources, "/XObject");
        if (xobjects.isDictionary())
            for (const std::string& key : xobjects.getKeys()) {
                Object x = xobjects.getKey(key);
                if (!x.isStream()) continue;
                Object d = x.getDict();
                if (entry(d, "/SMask").isStream()) return true;
                Object group = entry(d, "/Group");
                if (group.isDictionary() && nameOf(entry(group, "/S")) == "/Transparency")
                    return true;
            }
        return false;
    }

    CheckContext& m_context;
    Findings& m_findings;
    ValueComparer m_comparer;
    // The object that findings are attributed to; it changes as the walk moves on.
    Object m_owner;
    // Shared by output intents and ICCBased colour spaces, so the order of calls in run() decides
    // which test a common profile gets.
    std::set<QPDFObjGen> m_checkedProfiles;
    std::set<QPDFObjGen> m_checkedStates;
    std::map<std::string, Object> m_separations; // the first Separation of each colourant
    // Until this is true, m_pdfaIntent holds only its default and must not be relied on.
    bool m_intentKnown = false;
    bool m_pdfaIntent = false;
};

// A fresh checker for each call keeps the checked sets and the reference Separations of one
// document from leaking into the next.
void run(CheckContext& context, Findings& findings) { GraphicsCheck(context, findings).run(); }

} // namespace

const Family& graphicsFamily() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that store it.
    static const Family family{"graphics", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
