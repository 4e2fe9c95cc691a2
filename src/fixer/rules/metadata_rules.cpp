/*
 * Checks the XMP packets of a document, the catalog's own first and then the other metadata
 * streams. A packet goes from raw bytes (xpacket header, UTF-8) to an XML tree and then to a flat
 * list of properties, and checking stops at the first stage that cannot go on. Extension schemas
 * are read before properties are judged, because they declare the namespaces a property may use;
 * those of the catalog's packet are handed on to the later ones. Separate entry points read the
 * stated part and conformance without judging them, and test a single packet against a document
 * packet's declarations.
 */
#include "fixer/rules/metadata_rules.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>

#include "fixer/conformance/names.h"
#include "fixer/rules/check.h"
#include "fixer/rules/families.h"
#include "fixer/rules/xml_tree.h"
#include "fixer/rules/xmp_schemas.h"

namespace nuvra::fixer::rules {
namespace {

constexpr std::string_view kNsRdf = kXmpNsRdf;
constexpr std::string_view kNsXml = kXmpNsXml;
constexpr std::string_view kNsPdfaId = kXmpNsPdfaId;
constexpr std::string_view kNsExtension = kXmpNsPdfaExtension;
constexpr std::string_view kNsSchema = kXmpNsPdfaSchema;
constexpr std::string_view kNsProperty = kXmpNsPdfaProperty;
constexpr std::string_view kNsType = kXmpNsPdfaType;
constexpr std::string_view kNsField = kXmpNsPdfaField;

// The schemas whose properties need no extension schema: those XMP predefines, and the PDF/A
// identification and extension schemas.
constexpr std::array<std::string_view, 15> kPredefinedSchemas = {
    kXmpNsDc,
    kXmpNsXmp,
    "http://ns.adobe.com/xap/1.0/rights/",
    "http://ns.adobe.com/xap/1.0/mm/",
    "http://ns.adobe.com/xap/1.0/bj/",
    "http://ns.adobe.com/xap/1.0/t/pg/",
    "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
    kXmpNsPdf,
    "http://ns.adobe.com/photoshop/1.0/",
    "http://ns.adobe.com/camera-raw-settings/1.0/",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/exif/1.0/",
    "http://ns.adobe.com/exif/1.0/aux/",
    kNsPdfaId,
    kNsExtension,
};

// 16,777,216 bytes, passed to decodeStream as the limit for each packet read here.
constexpr std::size_t kMaxPacketBytes = 16u << 20;

// Checked as far as is certain: for 6.6.2.1-4 the packet must be well-formed XML with an
// rdf:RDF element (no full RDF validation); for 6.6.2.3.1-1 a property's namespace must be
// predefined or declared (property names inside a predefined schema are not looked up); for
// 6.6.2.3.3-8 and -17 valueType must be present, simple and rightly prefixed (whether it names a
// known type is not looked up). Value types of properties (6.6.2.3.1-2) are not checked.
const RuleRef kRules[] = {
    {"6.6.2.1", 1},    {"6.6.2.1", 2},    {"6.6.2.1", 3},    {"6.6.2.1", 4},
    {"6.6.2.1", 5},    {"6.6.2.3.1", 1},  {"6.6.2.3.2", 1},  {"6.6.2.3.3", 1},
    {"6.6.2.3.3", 2},  {"6.6.2.3.3", 3},  {"6.6.2.3.3", 4},  {"6.6.2.3.3", 5},
    {"6.6.2.3.3", 6},  {"6.6.2.3.3", 7},  {"6.6.2.3.3", 8},  {"6.6.2.3.3", 9},
    {"6.6.2.3.3", 10}, {"6.6.2.3.3", 11}, {"6.6.2.3.3", 12}, {"6.6.2.3.3", 13},
    {"6.6.2.3.3", 14}, {"6.6.2.3.3", 15}, {"6.6.2.3.3", 16}, {"6.6.2.3.3", 17},
    {"6.6.2.3.3", 18}, {"6.6.4", 1},      {"6.6.4", 2},      {"6.6.4", 3},
    {"6.6.4", 4},      {"6.6.4", 5},      {"6.6.4", 6},      {"6.6.4", 7},
};

// Strips XML white space only; text made of nothing else becomes empty.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// True when the pseudo-attribute `name` appears in a processing instruction's or declaration's
// text ("begin='' id='...'"); its value in `value`.
bool pseudoAttribute(std::string_view text, std::string_view name, std::string* value = nullptr) {
    // The name may also turn up inside a longer name or a quoted value, so the search goes on
    // until one stands at the start or after white space and is followed by an equals sign. In
    // xbytes='1' bytes='2' the first hit for bytes is passed over and the second is accepted.
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' ||
                            text[at - 1] == '\n' || text[at - 1] == '\r';
        std::size_t eq = at + name.size();
        while (eq < text.size() && (text[eq] == ' ' || text[eq] == '\t')) ++eq;
        if (!starts || eq >= text.size() || text[eq] != '=') continue;
        if (value) {
            std::size_t quote = eq + 1;
            while (quote < text.size() && text[quote] == ' ') ++quote;
            // An unquoted value still counts as present, but value then keeps what it held before.
            // A quote that is not closed takes the rest of the text.
            if (quote < text.size() && (text[quote] == '"' || text[quote] == '\'')) {
                const std::size_t end = text.find(text[quote], quote + 1);
                *value = std::string(text.substr(quote + 1, end == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : end - quote - 1));
            }
        }
        return true;
    }
    return false;
}

// The text of the processing instruction or declaration `<?target ...?>` at the start of the
// packet (white space before it allowed), or nothing.
std::optional<std::string_view> leadingInstruction(std::string_view packet, std::string_view target) {
    std::size_t at = 0;
    if (packet.starts_with("\xEF\xBB\xBF")) at = 3;
    while (at < packet.size() && (packet[at] == ' ' || packet[at] == '\n' || packet[at] == '\r' ||
                                  packet[at] == '\t'))
        ++at;
    const std::string open = "<?" + std::string(target);
    if (packet.substr(at, open.size()) != open) return std::nullopt;
    const std::size_t end = packet.find("?>", at);
    if (end == std::string_view::npos) return std::nullopt;
    // A view into the packet, so it lasts only as long as the packet's bytes do. It starts right
    // after the target and stops before the closing mark.
    return packet.substr(at + open.size(), end - at - open.size());
}

// The packet is UTF-8: no UTF-16 or UTF-32 byte-order mark, no other declared encoding, and
// bytes that form UTF-8.
bool isUtf8Packet(std::string_view packet) {
    // The four-byte mark needs its length spelled out, since a plain literal would end at its
    // first zero byte. The little-endian UTF-32 mark begins with FF FE and is caught by the second
    // test.
    if (packet.starts_with("\xFE\xFF") || packet.starts_with("\xFF\xFE") ||
        packet.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return false;
    if (auto declaration = leadingInstruction(packet, "xml")) {
        std::string encoding;
        // A declaration without an encoding passes, and the comparison ignores case, so UTF-8 and
        // utf-8 are equal.
        if (pseudoAttribute(*declaration, "encoding", &encoding) && lowered(encoding) != "utf-8")
            return false;
    }
    return conformance::isValidUtf8(packet);
}

// A property of a description or a field of a structure: an element, or an attribute (then a
// simple text value).
struct Field {
    XmlName name;
    // Null for a property written as an attribute, whose value is then in text. Otherwise it
    // points into the parsed tree, which has to outlive the field.
    const XmlElement* element = nullptr;
    std::string text;

    std::string value() const { return trimmed(element ? element->text : text); }
    bool isSimple() const { return !element || element->children.empty(); }
    // The single rdf container (Bag, Seq, Alt) the value is, or nullptr.
    const XmlElement* container(std::string_view kind) const {
        // A second child element beside the container makes the value no container at all, and the
        // result is null.
        if (!element || element->children.size() != 1) return nullptr;
        const XmlElement* c = element->children.front().get();
        return c->name.is(kNsRdf, kind) ? c : nullptr;
    }
};

bool isSyntaxAttribute(const XmlName& name) {
    // rdf:about, xml:lang and attributes without a namespace belong to the notation and are not
    // properties.
    return name.ns == kNsRdf || name.ns == kNsXml || name.ns.empty();
}

// The fields of a description-like element: its attributes that are properties and its child
// elements.
void collectFields(const XmlElement& element, std::vector<Field>& out) {
    for (const XmlAttribute& a : element.attributes)
        if (!isSyntaxAttribute(a.name)) out.push_back({a.name, nullptr, a.value});
    for (const auto& child : element.children) out.push_back({child->name, child.get(), {}});
}

// The fields of a structure value: an rdf:li with parseType Resource, or one holding a
// description.
std::vector<Field> structFields(const XmlElement& item) {
    // Joins three notations: attributes on the rdf:li itself, child elements under parseType
    // Resource, or the contents of one nested rdf:Description. An item in another form gives just
    // its attributes, so checkStruct finds any other required field missing.
    std::vector<Field> fields;
    for (const XmlAttribute& a : item.attributes)
        if (!isSyntaxAttribute(a.name)) fields.push_back({a.name, nullptr, a.value});
    const std::string* parseType = item.attribute(kNsRdf, "parseType");
    if (parseType && *parseType == "Resource") {
        for (const auto& child : item.children) fields.push_back({child->name, child.get(), {}});
    } else if (item.children.size() == 1 && item.children.front()->name.is(kNsRdf, "Description")) {
        collectFields(*item.children.front(), fields);
    }
    return fields;
}

enum class Shape { Text, Seq };

// One expected field: its local name, whether it must be present, its shape, and the test number
// in clause 6.6.2.3.3 under which checkStruct reports a failure of it.
struct FieldRule {
    std::string_view local;
    bool required;
    Shape shape;
    int test;
};

// What a packet tells the rules of other packets: the namespaces its extension schemas declare.
struct PacketFacts {
    // Filled by checkExtensionSchemas and consulted in the last loop of PacketCheck::run.
    std::set<std::string> declared;
};

// Judges one packet. The facts are held by reference, so what this packet declares is visible to
// the caller afterwards, and declarations already in them count for this packet.
class PacketCheck {
public:
    PacketCheck(Findings& findings, int object, PacketFacts& facts)
        : m_findings(findings), m_object(object), m_facts(facts) {}

    // Checks one structure of an extension schema against its rules: each field present when
    // required, written with `prefix`, of the right shape; no field beyond the rules.
    void checkStruct(const std::vector<Field>& fields, std::string_view ns, std::string_view prefix,
                     std::span<const FieldRule> rules, const std::function<void(const Field&)>& more) {
        for (const Field& f : fields) {
            bool known = f.name.ns == ns && std::any_of(rules.begin(), rules.end(), [&](auto& r) {
                             return r.local == f.name.local;
                         });
            if (!known) report("6.6.2.3.2", 1, f.name.prefix + ":" + f.name.local);
        }
        for (const FieldRule& rule : rules) {
            const Field* found = nullptr;
            // Of repeated fields the last is the one examined.
            for (const Field& f : fields)
                if (f.name.is(ns, rule.local)) found = &f;
            const std::string shown = std::string(prefix) + ":" + std::string(rule.local);
            if (!found) {
                if (rule.required) report("6.6.2.3.3", rule.test, "no " + shown);
                continue;
            }
            // Each rule gives at most one finding here: absence, prefix and shape are tried in
            // that order and the first failure ends the turn. The callback therefore sees only
            // fields that passed all three.
            if (found->name.prefix != prefix) {
                report("6.6.2.3.3", rule.test, found->name.prefix + ":" + found->name.local);
                continue;
            }
            const bool shaped = rule.shape == Shape::Text ? found->isSimple()
                                                          : found->container("Seq") != nullptr;
            if (!shaped) {
                report("6.6.2.3.3", rule.test, shown + " of the wrong type");
                continue;
            }
            more(*found);
        }
    }

    void checkExtensionSchemas(const Field& schemas) {
        const XmlElement* bag = schemas.container("Bag");
        // A wrong prefix is reported, yet the bag is still read so that its schemas can count as
        // declared; without a bag there is nothing to read.
        if (schemas.name.prefix != "pdfaExtension" || !bag) {
            report("6.6.2.3.3", 1, schemas.name.prefix + ":schemas");
            if (!bag) return;
        }
        // The last column of the four tables is the test number, running from 2 to 18; test 1
        // concerns the schemas container itself and is reported above.
        static constexpr FieldRule kSchema[] = {{"schema", true, Shape::Text, 2},
                                                {"namespaceURI", true, Shape::Text, 3},
                                                {"prefix", true, Shape::Text, 4},
                                                {"property", false, Shape::Seq, 5},
                                                {"valueType", false, Shape::Seq, 6}};
        static constexpr FieldRule kProperty[] = {{"name", true, Shape::Text, 7},
                                                  {"valueType", true, Shape::Text, 8},
                                                  {"category", true, Shape::Text, 9},
                                                  {"description", true, Shape::Text, 10}};
        static constexpr FieldRule kType[] = {{"type", true, Shape::Text, 11},
                                              {"namespaceURI", true, Shape::Text, 12},
                                              {"prefix", true, Shape::Text, 13},
                                              {"description", true, Shape::Text, 14},
                                              {"field", false, Shape::Seq, 15}};
        static constexpr FieldRule kField[] = {{"name", true, Shape::Text, 16},
                                               {"valueType", true, Shape::Text, 17},
                                               {"description", true, Shape::Text, 18}};
        for (const auto& schema : bag->children) {
            if (!schema->name.is(kNsRdf, "li")) continue;
            checkStruct(structFields(*schema), kNsSchema, "pdfaSchema", kSchema, [&](const Field& f) {
                // Reached only by a field that passed checkStruct, so a namespaceURI written with
                // another prefix or holding child elements declares nothing.
                if (f.name.local == "namespaceURI") m_facts.declared.insert(f.value());
                if (f.name.local == "property")
                    forEachItem(f, [&](const XmlElement& item) {
                        checkStruct(structFields(item), kNsProperty, "pdfaProperty", kProperty,
                                    [&](const Field& p) {
                                        // The comparison is exact, case included; the finding
                                        // shares test 9 with the field's own presence and shape.
                                        if (p.name.local == "category" && p.value() != "internal" &&
                                            p.value() != "external")
                                            report("6.6.2.3.3", 9, "category " + p.value());
                                    });
                    });
                if (f.name.local == "valueType")
                    forEachItem(f, [&](const XmlElement& item) {
                        checkStruct(structFields(item), kNsType, "pdfaType", kType,
                                    [&](const Field& t) {
                                        if (t.name.local != "field") return;
                                        forEachItem(t, [&](const XmlElement& fieldItem) {
                                            checkStruct(structFields(fieldItem), kNsField,
                                                        "pdfaField", kField, [](const Field&) {});
                                        });
                                    });
                    });
            });
        }
    }

    // The PDF/A identification of the document's packet.
    void checkIdentification(const std::vector<Field>& properties, Level level) {
        // The first part and the first conformance are the ones judged below, while the prefix of
        // each repeated one is still checked.
        const Field* part = nullptr;
        const Field* conformance = nullptr;
        bool any = false;
        for (const Field& p : properties) {
            if (p.name.ns != kNsPdfaId) continue;
            any = true;
            const std::string& local = p.name.local;
            const bool prefixed = p.name.prefix == "pdfaid";
            if (local == "part") {
                if (!part) part = &p;
                if (!prefixed) report("6.6.4", 4, p.name.prefix + ":part");
            } else if (local == "conformance") {
                if (!conformance) conformance = &p;
                if (!prefixed) report("6.6.4", 5, p.name.prefix + ":conformance");
            } else if (local == "amd" && !prefixed) {
                report("6.6.4", 6, p.name.prefix + ":amd");
            } else if (local == "corr" && !prefixed) {
                report("6.6.4", 7, p.name.prefix + ":corr");
            }
        }
        // With no identification property at all, this single finding stands for the missing part
        // and conformance too.
        if (!any) {
            report("6.6.4", 1);
            return;
        }
        if (!part || part->value() != "2") report("6.6.4", 2, part ? "part " + part->value() : "no part");
        const std::string claimed = conformance ? conformance->value() : std::string();
        // A stricter claim satisfies a lower level: at B the claims A, U and B are accepted, at U
        // only A and U, at A only A. The comparison below needs Level ordered B, U, A. Case
        // counts, so a claim of b is reported.
        bool accepted = claimed == "A";
        if (level <= Level::U) accepted = accepted || claimed == "U";
        if (level == Level::B) accepted = accepted || claimed == "B";
        if (!accepted)
            report("6.6.4", 3, conformance ? "conformance " + claimed : "no conformance");
    }

    // Checks one packet. `documentLevel` for the catalog's; `claimsAt` the level whose
    // identification it must state (document packet only).
    void run(std::string_view packet, bool documentLevel, Level level) {
        // These two pseudo-attributes are reported for being present, whatever their value, and
        // before the stages that can return early. The level parameter matters only when
        // documentLevel is set.
        if (auto header = leadingInstruction(packet, "xpacket")) {
            if (pseudoAttribute(*header, "bytes")) report("6.6.2.1", 2);
            if (pseudoAttribute(*header, "encoding")) report("6.6.2.1", 3);
        }
        // Comes before parsing, so a packet in another encoding gets this finding and not a second
        // one about its XML.
        if (!isUtf8Packet(packet)) {
            report("6.6.2.1", 5);
            return;
        }
        // Owns the elements that the fields below point to, so it has to stay in scope until the
        // last loop ends.
        auto xml = parseXml(packet);
        if (!xml) {
            report("6.6.2.1", 4, xml.error().message());
            return;
        }
        const XmlElement* rdf = xml->root.get();
        // The root may be rdf:RDF itself or a wrapper such as x:xmpmeta with rdf:RDF directly
        // inside; deeper levels are not searched.
        if (!rdf->name.is(kNsRdf, "RDF")) {
            const XmlElement* inner = nullptr;
            for (const auto& child : rdf->children)
                if (child->name.is(kNsRdf, "RDF")) inner = child.get();
            rdf = inner;
        }
        if (!rdf) {
            report("6.6.2.1", 4, "no rdf:RDF");
            return;
        }
        // The descriptions are merged into one list, so it does not matter which of them holds a
        // property or the extension schemas.
        std::vector<Field> properties;
        for (const auto& description : rdf->children)
            if (description->name.is(kNsRdf, "Description")) collectFields(*description, properties);
        // Has to finish before the namespace loop, since a property may stand ahead of the schema
        // that declares it.
        for (const Field& p : properties)
            if (p.name.is(kNsExtension, "schemas")) checkExtensionSchemas(p);
        if (documentLevel) checkIdentification(properties, level);
        for (const Field& p : properties) {
            // Namespaces are compared as exact strings, so one that lacks its final slash no
            // longer matches the predefined entry.
            const bool predefined = std::find(kPredefinedSchemas.begin(), kPredefinedSchemas.end(),
                                              p.name.ns) != kPredefinedSchemas.end();
            if (!predefined && !m_facts.declared.contains(p.name.ns))
                report("6.6.2.3.1", 1, p.name.prefix + ":" + p.name.local);
        }
    }

private:
    // Calls visit for the rdf:li items of a Seq; other children, and a value that is no Seq, are
    // passed over.
    void forEachItem(const Field& seq, const std::function<void(const XmlElement&)>& visit) {
        if (const XmlElement* list = seq.container("Seq"))
            for (const auto& item : list->children)
                if (item->name.is(kNsRdf, "li")) visit(*item);
    }

    void report(std::string_view clause, int test, std::string_view detail = {}) {
        m_findings.report(clause, test, {m_object, 0}, detail);
    }

    Findings& m_findings;
    int m_object;
    PacketFacts& m_facts;
};

void run(CheckContext& context, Findings& findings) {
    PdfDocument& doc = context.doc();
    auto catalog = doc.catalog();
    if (!catalog) return;
    Object metadata = catalog->getKey("/Metadata");
    // Keeps its default when the catalog has no metadata stream, and then no stream is skipped in
    // the loop below.
    QPDFObjGen documentPacket;
    // Stays empty when the catalog's packet is missing or undecodable; the other packets then have
    // only their own declarations to rely on.
    PacketFacts documentFacts;
    if (!metadata.isStream()) {
        findings.report("6.6.2.1", 1, {objectNumber(*catalog), 0}, "no Metadata stream");
        findings.report("6.6.4", 1, {objectNumber(*catalog), 0});
    } else {
        Object dict = metadata.getDict();
        if (!dict.getKey("/Type").isNameAndEquals("/Metadata") ||
            !dict.getKey("/Subtype").isNameAndEquals("/XML"))
            findings.report("6.6.2.1", 1, {objectNumber(metadata), 0}, "Type or Subtype");
        // A wrong Type or Subtype does not end the check: the packet is still remembered and
        // judged.
        documentPacket = metadata.getObjGen();
        if (auto packet = doc.decodeStream(metadata, kMaxPacketBytes))
            PacketCheck(findings, objectNumber(metadata), documentFacts)
                .run(*packet, true, context.level());
    }
    // Every other metadata stream, each with the document's extension schemas in force.
    for (Object object : context.objects()) {
        try {
            if (!object.isStream() || object.getObjGen() == documentPacket) continue;
            if (!object.getDict().getKey("/Type").isNameAndEquals("/Metadata")) continue;
            auto packet = doc.decodeStream(object, kMaxPacketBytes);
            if (!packet) continue; // undecodable data: nothing certain to say about its XML
            // A fresh copy for each packet, so a schema declared in one object's packet does not
            // excuse a property in another's.
            PacketFacts facts = documentFacts;
            PacketCheck(findings, objectNumber(object), facts).run(*packet, false, context.level());
        } catch (const std::exception&) {
            // A damaged object: the other packets are still checked.
        }
    }
}

// Text search for a property written as an attribute (name="2") or an element (<name>2</name>),
// for packets that are not well-formed XML.
std::optional<std::string> searchProperty(std::string_view xmp, std::string_view name) {
    for (std::size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (after >= xmp.size()) break;
        // The element form, with the name directly between angle brackets; its value is the text
        // up to the next opening bracket.
        if (at > 0 && xmp[at - 1] == '<' && xmp[after] == '>') {
            const std::size_t end = xmp.find('<', after + 1);
            if (end == std::string_view::npos) break;
            return trimmed(xmp.substr(after + 1, end - after - 1));
        }
        std::string value;
        // Starts one character early so that pseudoAttribute can see the white space before the
        // name; a longer name that ends in this one is thereby passed over.
        if (pseudoAttribute(xmp.substr(at > 0 ? at - 1 : 0), name, &value)) return trimmed(value);
    }
    return std::nullopt;
}

} // namespace

// Gives what the packet claims without judging it. Where the XML parses, the namespace decides and
// any prefix will do; where it does not, searchProperty needs the literal prefix pdfaid.
std::optional<Claim> readClaim(PdfDocument& doc) {
    auto root = doc.catalog();
    if (!root) return std::nullopt;
    Object metadata = root->getKey("/Metadata");
    if (!metadata.isStream()) return std::nullopt;
    auto xmp = doc.decodeStream(metadata, kMaxPacketBytes);
    if (!xmp) return std::nullopt;
    std::optional<std::string> part, conformance;
    if (auto xml = parseXml(*xmp)) {
        std::vector<const XmlElement*> pending{xml->root.get()};
        // Descriptions are looked for at any depth, unlike in PacketCheck::run, and the walk ends
        // once both values are known.
        while (!pending.empty() && (!part || !conformance)) {
            const XmlElement* element = pending.back();
            pending.pop_back();
            std::vector<Field> fields;
            if (element->name.is(kNsRdf, "Description")) collectFields(*element, fields);
            for (const Field& f : fields) {
                if (f.name.is(kNsPdfaId, "part") && !part) part = f.value();
                if (f.name.is(kNsPdfaId, "conformance") && !conformance) conformance = f.value();
            }
            for (const auto& child : element->children) pending.push_back(child.get());
        }
    } else {
        part = searchProperty(*xmp, "pdfaid:part");
        conformance = searchProperty(*xmp, "pdfaid:conformance");
    }
    // One of the two is enough for a claim; the other is then given as an empty string.
    if (!part && !conformance) return std::nullopt;
    return Claim{part.value_or(""), conformance.value_or("")};
}

// The first pass only collects the document packet's declarations into facts, and its findings are
// dropped. The second pass, sharing those facts, decides the result. Neither packet is asked for
// an identification, since documentLevel is false in both.
bool objectPacketConforms(std::string_view packet, std::string_view documentPacket) {
    PacketFacts facts;
    Findings ignored(Level::B);
    PacketCheck(ignored, 0, facts).run(documentPacket, false, Level::B);
    Findings found(Level::B);
    PacketCheck(found, 0, facts).run(packet, false, Level::B);
    return found.violations().empty();
}

// The family is built on the first call, and later calls return the same one.
const Family& metadataFamily() {
    static const Family family{"metadata", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
