// The content check: every content stream (pages, form XObjects, tiling patterns, Type 3 glyph
// procedures, annotation appearances) is decoded and scanned once for all the rules about
// content: operators, resource names, q nesting, inline images, rendering intents, string and
// number limits, and device colours used where no default colour space or output intent gives
// them a meaning.

#include "fixer/content/operators.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixer/content/token_values.h"
#include "fixer/content/tokens.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/families.h"
#include "fixer/rules/graphics_rules.h"
#include "fixer/rules/output_intent.h"

namespace nuvra::fixer::rules {
namespace {

// A clause and test passed to report below must stand here: checkedRules reads this table, so a
// rule reported but not listed would be shown as unchecked unless another family names it.
constexpr RuleRef kRules[] = {
    {"6.1.10", 1}, {"6.1.13", 2},  {"6.1.13", 3},  {"6.1.13", 5},  {"6.1.13", 8},
    {"6.2.2", 1},  {"6.2.2", 2},   {"6.2.4.3", 2}, {"6.2.4.3", 3}, {"6.2.4.3", 4},
    {"6.2.6", 1},  {"6.2.8", 3},   {"6.2.8", 4},   {"6.2.8", 5},
};

constexpr int kMaxNesting = 64;
// The operators handled here look at no more than the last two operands, so a short window is
// enough.
constexpr std::size_t kMaxOperands = 8;
// Resource uses remembered per owner (beyond these, a use is judged again each time).
constexpr std::size_t kMaxRememberedUses = 64;

using Kind = ContentToken::Kind;

std::string nameOf(Object value) { return value.isName() ? value.getName() : std::string(); }

// Looks at the first character alone, so `word` must not be empty. `-.5` and `+3` count, and so
// does a malformed `1a`.
bool isNumberWord(std::string_view word) {
    const char c = word[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isKeyword(std::string_view word) {
    return word == "true" || word == "false" || word == "null";
}

// What a page, form, pattern, glyph procedure or appearance stream draws with, for the device
// colour rules: the device spaces it uses itself, the default spaces its resources give, and the
// content it invokes (which inherits those defaults).
struct Owner {
    Location where;
    // Bits of kDeviceGray, kDeviceRgb and kDeviceCmyk, as in `defaults`. Scanning only adds bits,
    // so the order of the operators does not matter.
    unsigned uses = 0;
    unsigned defaults = 0;
    std::vector<QPDFObjGen> children;
};

// One stream to scan: the streams that make up its content, the resources its names resolve in.
struct Work {
    QPDFObjGen key;
    Location where;
    std::vector<Object> streams;
    Object resources;
    Object page; // the page whose content this is, else null
};

// Works in three phases: run queues the content it finds, drain scans each queued owner and may
// queue more, and judgeDeviceColours walks the finished graph of owners. m_owners doubles as the
// record of what has been queued, so a stream is scanned once however many places invoke it. The
// scan members further down belong to one owner at a time.
class ContentCheck {
public:
    ContentCheck(CheckContext& context, Findings& findings)
        : m_context(context), m_findings(findings) {}

    void run() {
        // Pages and their appearances come first, because they are the roots of the colour walk;
        // that walk comes last, because it needs the uses and children the scans have gathered.
        for (Object page : m_context.pages()) {
            if (!page.isIndirect()) continue;
            try {
                Work work{page.getObjGen(),
                          {objectNumber(page), m_context.pageNumber(page)},
                          contentStreams(page),
                          pageResources(page),
                          page};
                m_roots.push_back(work.key);
                // Queued before the annotations are read, so a damaged /Annots costs the
                // appearances but not the page.
                enqueue(std::move(work));
                Object annots = page.getKey("/Annots");
                if (annots.isArray())
                    for (Object annot : annots.aitems()) addAppearances(annot, true);
            } catch (const std::exception&) {
            }
        }
        // Content no page reaches is still checked on its own.
        for (Object object : m_context.objects()) {
            try {
                addUnreached(object);
            } catch (const std::exception&) {
            }
        }
        drain();
        judgeDeviceColours();
    }

private:
    void report(const Location& where, std::string_view clause, int test,
                std::string_view detail = {}) {
        m_findings.report(clause, test, where, detail);
    }

    // Queues content unless an owner with its key exists. The owner is created here, not at the
    // scan, so a second call for the same stream finds it. The first caller thus settles which
    // resources are used.
    void enqueue(Work work) {
        if (m_owners.count(work.key)) return;
        m_owners[work.key].where = work.where;
        m_pending.push_back(std::move(work));
    }

    Work streamWork(Object stream, Object resources) {
        return Work{stream.getObjGen(), {objectNumber(stream), 0}, {stream}, resources,
                    Object::newNull()};
    }

    // An entry of /AP is a stream or a dictionary with one stream per state, such as /On and /Off,
    // and both forms are taken. `root` is false for dictionaries met in the object table, whose
    // appearances are scanned without becoming roots of the colour walk.
    void addAppearances(Object annot, bool root) {
        Object ap = entry(annot, "/AP");
        if (!ap.isDictionary()) return;
        for (const std::string& key : ap.getKeys()) {
            Object value = ap.getKey(key);
            std::vector<Object> streams;
            if (value.isStream())
                streams.push_back(value);
            else if (value.isDictionary())
                for (const std::string& state : value.getKeys()) streams.push_back(value.getKey(state));
            for (Object& stream : streams) {
                if (!stream.isStream() || !stream.isIndirect()) continue;
                // Must come before enqueue, which creates the owner. Without the test an
                // appearance shared by two annotations would be listed twice.
                if (root && !m_owners.count(stream.getObjGen())) m_roots.push_back(stream.getObjGen());
                enqueue(streamWork(stream, entry(stream.getDict(), "/Resources")));
            }
        }
    }

    void addType3Glyphs(Object font, std::vector<QPDFObjGen>* children) {
        Object procs = entry(font, "/CharProcs");
        if (!procs.isDictionary()) return;
        // Glyph procedures resolve their names in the font's /Resources, not in their own
        // dictionary.
        Object resources = entry(font, "/Resources");
        for (const std::string& key : procs.getKeys()) {
            Object glyph = procs.getKey(key);
            if (!glyph.isStream() || !glyph.isIndirect()) continue;
            if (children) children->push_back(glyph.getObjGen());
            enqueue(streamWork(glyph, resources));
        }
    }

    void addUnreached(Object object) {
        if (object.isStream()) {
            Object dict = object.getDict();
            Object type = entry(dict, "/PatternType");
            if (nameOf(entry(dict, "/Subtype")) == "/Form" ||
                (type.isInteger() && type.getIntValue() == 1))
                enqueue(streamWork(object, entry(dict, "/Resources")));
            return;
        }
        if (!object.isDictionary()) return;
        if (nameOf(entry(object, "/Subtype")) == "/Type3") addType3Glyphs(object, nullptr);
        if (object.hasKey("/AP")) addAppearances(object, false);
    }

    void drain() {
        while (!m_pending.empty()) {
            // Moved out and popped before the scan, since scanOwner may append work to the same
            // queue.
            Work work = std::move(m_pending.front());
            m_pending.pop_front();
            // What was gathered before an exception stays in the owner and still takes part in the
            // colour walk.
            try {
                scanOwner(work);
            } catch (const std::exception&) {
                // A stream the library cannot read is judged by the file structure checks.
            }
        }
    }

    // ---- one owner -------------------------------------------------------------------------

    struct Operand {
        Kind kind;
        std::string_view text;
    };

    // Scans all streams of one owner. The state reset here is per owner; what belongs to a single
    // stream is reset in scanData. The q depth is of the first sort, so a q in one content stream
    // of a page may be closed by a Q in the next.
    void scanOwner(Work& work) {
        m_resources = work.resources.isDictionary() ? work.resources : Object::newNull();
        // The pointer stays valid while children are added, as inserting into a std::map does not
        // move its nodes.
        m_owner = &m_owners[work.key];
        m_owner->defaults = defaultSpaces();
        m_reportedNames.clear();
        m_childSet.clear();
        m_usesJudged.clear();
        m_depth = 0;
        m_depthReported = false;
        // A page's text is read for the font checks in this same scan.
        m_text = work.page.isNull() ? nullptr : m_context.pageTextReader(work.page);
        for (Object& stream : work.streams) {
            if (!stream.isStream()) continue;
            auto data = m_context.doc().decodeStream(stream);
            if (!data) continue; // undecodable data is the file structure's concern
            scanData(*data);
            // A page read through m_text needs no second reading. Other data is kept in the
            // context for the font usage, and is moved only now that the scan has finished with
            // its views into it.
            if (m_text)
                m_text->done();
            else
                m_context.keepDecodedContent(stream, std::move(*data));
        }
        m_text.reset();
    }

    // Bits of the device spaces for which these resources name a default. judge treats such a
    // space as allowed in this owner and in what it invokes.
    unsigned defaultSpaces() {
        Object spaces = entry(m_resources, "/ColorSpace");
        if (!spaces.isDictionary()) return 0;
        unsigned bits = 0;
        if (spaces.hasKey("/DefaultGray")) bits |= kDeviceGray;
        if (spaces.hasKey("/DefaultRGB")) bits |= kDeviceRgb;
        if (spaces.hasKey("/DefaultCMYK")) bits |= kDeviceCmyk;
        return bits;
    }

    // Scans decoded content; inline image data is skipped, not read as tokens.
    void scanData(std::string_view data) {
        // Operands are views into the decoded data of the stream scanned before, so none may
        // remain.
        m_operands.clear();
        m_nesting = 0;
        m_inlineDict = false;
        // The last callback gives the length of the image data, which finishInlineImage has worked
        // out by the time onToken returns false; it is 0 when the length cannot be told.
        scanContentPassingImageData(
            data,
            [&](const ContentToken& token) {
                if (!onToken(token)) { // the token was ID: the image data follows
                    if (m_text) m_text->inlineImageSkipped();
                    return false;
                }
                if (m_text) m_text->take(token);
                return true;
            },
            [&] { return m_inlineLength; });
    }

    // Takes one token; false at ID (the caller skips the image data).
    bool onToken(const ContentToken& token) {
        switch (token.kind) {
        case Kind::ArrayOpen:
        case Kind::DictOpen:
            if (m_inlineDict && m_nesting == 0) m_inlineArray.clear();
            // Just the opening token is pushed, so a whole array or dictionary is one operand:
            // `[(a) 3] TJ` leaves a single operand of kind ArrayOpen.
            if (m_nesting++ == 0 && !m_inlineDict) pushOperand(token);
            return true;
        case Kind::ArrayClose:
        case Kind::DictClose:
            // The test for m_nesting > 0 lets a stray closing bracket pass without driving the
            // count below zero.
            if (m_nesting > 0 && --m_nesting == 0 && m_inlineDict) inlineValue(token);
            return true;
        case Kind::Stray:
            return true;
        case Kind::String:
        case Kind::HexString: {
            // Decoding never yields more bytes than the text holds, so only tokens long enough to
            // pass the limit are decoded; the + 2 allows for the delimiters. Hexadecimal text
            // needs two digits a byte, hence the doubled bound.
            const std::size_t bytes = token.kind == Kind::String
                                          ? (token.text.size() > kMaxStringBytes + 2
                                                 ? literalStringValue(token.text).size()
                                                 : 0)
                                          : (token.text.size() > 2 * kMaxStringBytes + 2
                                                 ? hexStringBytes(token.text)
                                                 : 0);
            if (bytes > kMaxStringBytes)
                report(m_owner->where, "6.1.13", 3, std::to_string(bytes) + " bytes");
            if (m_nesting == 0 && !m_inlineDict) pushOperand(token);
            if (m_nesting == 0 && m_inlineDict) m_inlineKey.clear();
            return true;
        }
        case Kind::Name:
            if (m_inlineDict) {
                if (m_nesting > 0)
                    m_inlineArray.push_back(token.text);
                else
                    inlineName(token.text);
            } else if (m_nesting == 0) {
                pushOperand(token);
            }
            return true;
        case Kind::Space:
        case Kind::Comment:
            return true;
        case Kind::Word:
            break;
        }
        return onWord(token.text);
    }

    // Sorts words into numbers, keywords and operators. Numbers and keywords inside an array or
    // dictionary are not kept, though numbers are still held to the limits first. Operators and ID
    // clear the operand window.
    bool onWord(std::string_view word) {
        if (isNumberWord(word)) {
            checkNumber(word);
            if (m_inlineDict) {
                if (m_nesting == 0) inlineNumber(word);
            }
            else if (m_nesting == 0)
                pushOperand({Kind::Word, word});
            return true;
        }
        if (isKeyword(word)) {
            if (m_inlineDict && m_nesting == 0)
                inlineKeyword(word);
            else if (m_nesting == 0)
                pushOperand({Kind::Word, word});
            return true;
        }
        if (m_nesting > 0 && !m_inlineDict) return true; // a word inside an operand
        if (m_inlineDict) {
            if (word != "ID") return true;
            m_inlineDict = false;
            // An array left open in the dictionary ends at ID; otherwise later operators would be
            // taken for words inside an operand.
            m_nesting = 0;
            finishInlineImage();
            m_operands.clear();
            return false;
        }
        onOperator(word);
        m_operands.clear();
        return true;
    }

    // Keeps the last kMaxOperands operands. A ninth drops the first, which does no harm because
    // nameOperand counts from the end.
    void pushOperand(const ContentToken& token) {
        if (m_operands.size() == kMaxOperands) m_operands.erase(m_operands.begin());
        m_operands.push_back({token.kind, token.text});
    }

    // The operand `back` places from the end (0 the last), when it is a name.
    std::string_view nameOperand(std::size_t back = 0) const {
        if (m_operands.size() <= back) return {};
        const Operand& o = m_operands[m_operands.size() - 1 - back];
        return o.kind == Kind::Name ? o.text : std::string_view();
    }

    void checkNumber(std::string_view word) {
        // A number of at most 38 characters is within both limits.
        if (word.size() <= 38 || word.find('.') == std::string_view::npos) return;
        const double v = std::fabs(std::strtod(std::string(word).c_str(), nullptr));
        if (v > kMaxReal) report(m_owner->where, "6.1.13", 2);
        else if (v != 0 && v < kMinNonZeroReal) report(m_owner->where, "6.1.13", 5);
    }

    void onOperator(std::string_view op) {
        const std::uint32_t code = packOperator(op);
        if (code == 0 || !isDefinedOperatorCode(code)) {
            report(m_owner->where, "6.2.2", 1, op);
            return;
        }
        m_owner->uses |= deviceColourOfOperator(op);
        switch (code) {
        case packOperator("q"):
            // Reported once for each owner: without the flag every q past the limit would add
            // another report.
            if (++m_depth > kMaxGraphicsStateDepth && !m_depthReported) {
                report(m_owner->where, "6.1.13", 8);
                m_depthReported = true;
            }
            break;
        case packOperator("Q"):
            if (m_depth > 0) --m_depth;
            break;
        case packOperator("ri"): {
            std::string_view intent = nameOperand();
            if (!intent.empty() && !isStandardIntent(viewerNameValue(intent)))
                report(m_owner->where, "6.2.6", 1, intent);
            break;
        }
        case packOperator("BI"):
            startInlineImage();
            break;
        case packOperator("Do"):
            if (auto name = nameOperand(); firstUse(code, name)) drawXObject(name);
            break;
        case packOperator("gs"):
            if (auto name = nameOperand(); firstUse(code, name)) useGraphicsState(name);
            break;
        case packOperator("sh"):
            if (auto name = nameOperand(); firstUse(code, name))
                m_owner->uses |= shadingColour(resource("/Shading", name));
            break;
        case packOperator("Tf"):
            // The name is not last: `/F1 12 Tf` leaves the operands /F1 and 12, so back = 1 picks
            // index 2 - 1 - 1 = 0.
            if (auto name = nameOperand(1); firstUse(code, name)) useFont(name);
            break;
        case packOperator("cs"):
        case packOperator("CS"):
            if (auto name = nameOperand(); firstUse(code, name)) setColourSpace(name, false);
            break;
        case packOperator("scn"):
        case packOperator("SCN"):
            // `0.5 scn` ends in a number, so nameOperand is empty and firstUse false; a pattern
            // name, as in `/P1 scn`, leads to a lookup.
            if (auto name = nameOperand(); firstUse(code, name)) usePattern(name);
            break;
        case packOperator("BDC"):
        case packOperator("DP"):
            // Two operands are needed, or the tag of `/Span BDC` would be looked up as a property
            // list. An inline dictionary as last operand gives an empty name and no lookup. The
            // call is made for the report on a missing name; its value is not used.
            if (auto name = nameOperand(); m_operands.size() >= 2 && firstUse(code, name))
                resource("/Properties", name);
            break;
        default:
            break;
        }
    }

    // True the first time the current owner uses resource `name` with the operator `code`
    // (false for an empty name). What a use means depends only on the two and the owner's
    // resources, so a page that selects the same font fifty times has it looked up once.
    bool firstUse(std::uint32_t code, std::string_view name) {
        if (name.empty()) return false;
        for (const auto& [usedCode, usedName] : m_usesJudged)
            if (usedCode == code && usedName == name) return false;
        // When the list is full a use is judged again, which changes nothing: bits are or-ed in,
        // and m_childSet and m_reportedNames take each entry once. The name is copied because the
        // list outlives the data of one stream.
        if (m_usesJudged.size() < kMaxRememberedUses) m_usesJudged.emplace_back(code, name);
        return true;
    }

    // The resource `name` of `category`; a missing one is reported. Null when missing.
    Object resource(const char* category, std::string_view name) {
        const std::string key = viewerNameValue(name);
        Object dict = entry(m_resources, category);
        if (dict.isDictionary() && dict.hasKey(key)) return dict.getKey(key);
        if (m_reportedNames.insert(std::string(category) + key).second)
            report(m_owner->where, "6.2.2", 2,
                   std::string(category) + " " + Object::newName(key).unparse());
        return Object::newNull();
    }

    // Links a stream to the current owner and queues it when new. The test against m_owners must
    // come before the last line, whose operator[] creates the entry; the other way round the
    // stream would never be queued here. Streams without an object number have no key and are left
    // out.
    void addChild(Object stream) {
        if (!stream.isStream() || !stream.isIndirect()) return;
        if (m_childSet.insert(stream.getObjGen()).second)
            m_owner->children.push_back(stream.getObjGen());
        if (!m_owners.count(stream.getObjGen()))
            m_pending.push_back(streamWork(stream, entry(stream.getDict(), "/Resources")));
        m_owners[stream.getObjGen()].where = {objectNumber(stream), 0};
    }

    void drawXObject(std::string_view name) {
        Object x = resource("/XObject", name);
        if (!x.isStream()) return;
        Object dict = x.getDict();
        const std::string subtype = nameOf(entry(dict, "/Subtype"));
        if (subtype == "/Image") {
            Object mask = entry(dict, "/ImageMask");
            // An image mask has no colours of its own: it is painted in the current colour, which
            // the colour operators account for.
            if (!(mask.isBool() && mask.getBoolValue()))
                m_owner->uses |= spaceColour(entry(dict, "/ColorSpace"), false);
        } else if (subtype == "/Form") {
            addChild(x);
        }
    }

    void useGraphicsState(std::string_view name) {
        Object gs = resource("/ExtGState", name);
        Object mask = entry(gs, "/SMask");
        // /G is the group form of the soft mask. With the name /None in place of a dictionary
        // there is no mask and nothing to scan.
        if (mask.isDictionary()) addChild(entry(mask, "/G"));
    }

    void useFont(std::string_view name) {
        Object font = resource("/Font", name);
        if (!font.isDictionary() || nameOf(entry(font, "/Subtype")) != "/Type3") return;
        Object procs = entry(font, "/CharProcs");
        if (!procs.isDictionary()) return;
        Object resources = entry(font, "/Resources");
        for (const std::string& key : procs.getKeys()) {
            Object glyph = procs.getKey(key);
            if (!glyph.isStream() || !glyph.isIndirect()) continue;
            if (m_childSet.insert(glyph.getObjGen()).second)
                m_owner->children.push_back(glyph.getObjGen());
            // The same order as in addChild, but the work carries the font's resources instead of
            // the stream's own.
            if (!m_owners.count(glyph.getObjGen()))
                m_pending.push_back(streamWork(glyph, resources));
            m_owners[glyph.getObjGen()].where = {objectNumber(glyph), 0};
        }
    }

    void setColourSpace(std::string_view name, bool inlineImage) {
        const std::string key = viewerNameValue(name);
        // Device names are tried first: they stand for themselves and need no resource, so a
        // lookup could report them as missing.
        if (unsigned bits = deviceColourOfName(key, inlineImage)) {
            m_owner->uses |= bits;
            return;
        }
        // Plain /Pattern names no base space; the pattern chosen later by scn or SCN is judged in
        // usePattern.
        if (key == "/Pattern") return;
        m_owner->uses |= spaceColour(resource("/ColorSpace", name), inlineImage);
    }

    void usePattern(std::string_view name) {
        Object pattern = resource("/Pattern", name);
        if (pattern.isStream()) {
            addChild(pattern); // a tiling pattern: content of its own
        } else if (pattern.isDictionary()) {
            // A shading pattern has no content stream, so its colours count for the owner that
            // paints with it.
            m_owner->uses |= shadingColour(entry(pattern, "/Shading"));
        }
    }

    static unsigned shadingColour(Object shading) {
        Object dict = shading.isStream() ? shading.getDict() : shading;
        return spaceColour(entry(dict, "/ColorSpace"), false);
    }

    // The device space a colour space value draws in: a device name, or the base of an Indexed
    // or uncoloured Pattern space. Others (ICC-based, CIE-based, special spaces) give 0.
    static unsigned spaceColour(Object space, bool abbreviations) {
        if (space.isName()) return deviceColourOfName(space.getName(), abbreviations);
        if (!space.isArray() || space.getArrayNItems() < 2) return 0;
        const std::string family = nameOf(space.getArrayItem(0));
        // The base counts when it is written as a name: [/Indexed /DeviceRGB 255 ...] draws in
        // DeviceRGB.
        if (family == "/Indexed" || family == "/Pattern" || (abbreviations && family == "/I"))
            return deviceColourOfName(nameOf(space.getArrayItem(1)), abbreviations);
        return 0;
    }

    // ---- inline images ---------------------------------------------------------------------

    void startInlineImage() {
        // The fields start afresh at BI; a length or mask flag left from the previous image would
        // otherwise be applied to this one.
        m_inlineDict = true;
        m_inlineKey.clear();
        m_inlineFiltered = false;
        m_inlineMask = false;
        m_inlineWidth = m_inlineHeight = m_inlineBits = m_inlineComponents = 0;
        m_inlineLength = 0;
    }

    // A name is a key when none is pending, else the value of the pending one. In `/W 10 /CS /RGB`
    // the number uses up /W, so /CS is the next key and /RGB its value.
    void inlineName(std::string_view name) {
        if (m_inlineKey.empty()) {
            m_inlineKey = viewerNameValue(name);
            return;
        }
        const std::string key = std::exchange(m_inlineKey, std::string());
        const std::string value = viewerNameValue(name);
        if (key == "/F" || key == "/Filter") {
            checkInlineFilter(value);
        } else if (key == "/CS" || key == "/ColorSpace") {
            unsigned bits = deviceColourOfName(value, true);
            // Samples a pixel, needed for the length: gray 1, RGB 3, CMYK 4. Any other space gives
            // 0, and the length is then not worked out.
            m_inlineComponents = bits == kDeviceGray ? 1 : bits == kDeviceRgb ? 3 : bits ? 4 : 0;
            setColourSpace(name, true);
        } else if (key == "/Intent") {
            if (!isStandardIntent(value)) report(m_owner->where, "6.2.6", 1, value);
        }
    }

    void inlineValue(const ContentToken&) {
        // An array (or dictionary) value just closed.
        const std::string key = std::exchange(m_inlineKey, std::string());
        if (key == "/F" || key == "/Filter") {
            for (std::string_view name : m_inlineArray) checkInlineFilter(viewerNameValue(name));
        } else if ((key == "/CS" || key == "/ColorSpace") && m_inlineArray.size() >= 2) {
            const std::string family = viewerNameValue(m_inlineArray[0]);
            if (family == "/I" || family == "/Indexed") {
                const std::string base = viewerNameValue(m_inlineArray[1]);
                if (unsigned bits = deviceColourOfName(base, true))
                    m_owner->uses |= bits;
                else
                    m_owner->uses |= spaceColour(resource("/ColorSpace", m_inlineArray[1]), true);
                m_inlineComponents = 1;
            }
        }
        m_inlineArray.clear();
    }

    void inlineNumber(std::string_view word) {
        const std::string key = std::exchange(m_inlineKey, std::string());
        const long long v = std::strtoll(std::string(word).c_str(), nullptr, 10);
        if (key == "/W" || key == "/Width") m_inlineWidth = v;
        else if (key == "/H" || key == "/Height") m_inlineHeight = v;
        else if (key == "/BPC" || key == "/BitsPerComponent") m_inlineBits = v;
    }

    void inlineKeyword(std::string_view word) {
        const std::string key = std::exchange(m_inlineKey, std::string());
        if ((key == "/I" || key == "/Interpolate") && word == "true")
            report(m_owner->where, "6.2.8", 3);
        if ((key == "/IM" || key == "/ImageMask") && word == "true") m_inlineMask = true;
    }

    void checkInlineFilter(const std::string& name) {
        m_inlineFiltered = true;
        if (!isAllowedInlineImageFilter(name)) report(m_owner->where, "6.1.10", 1, name);
    }

    void finishInlineImage() {
        // 0 bits means that no depth was given, and there is then nothing to judge. The test waits
        // for ID because /IM may follow /BPC.
        if (m_inlineBits && !isAllowedBitsPerComponent(m_inlineBits, m_inlineMask))
            report(m_owner->where, "6.2.8", m_inlineMask ? 5 : 4,
                   std::to_string(m_inlineBits) + " bits");
        const long long components = m_inlineMask ? 1 : m_inlineComponents;
        const long long bits = m_inlineMask ? 1 : m_inlineBits;
        // Rows are padded to whole bytes: 10 RGB pixels of 8 bits take (240 + 7) / 8 = 30 bytes,
        // and 5 rows take 150. A mask 10 wide takes (10 + 7) / 8 = 2 bytes a row. With a filter
        // the stored size does not follow from the dimensions, so the length stays 0.
        if (!m_inlineFiltered && components > 0 && bits > 0 && m_inlineWidth > 0 &&
            m_inlineHeight > 0 && m_inlineWidth < (1 << 20) && m_inlineHeight < (1 << 20))
            m_inlineLength = static_cast<std::size_t>((m_inlineWidth * components * bits + 7) / 8 *
                                                      m_inlineHeight);
    }

    // ---- device colours --------------------------------------------------------------------

    // Walks from every page and annotation appearance through the content each invokes, which
    // also sees the default colour spaces of its invoker. Content reached from nowhere is not
    // judged: whether a default space applies to it cannot be told.
    void judgeDeviceColours() {
        const PdfaOutputIntent intent = readPdfaOutputIntent(m_context.doc());
        unsigned allowed = 0;
        // Gray is allowed by any output intent; RGB and CMYK need one of their own kind. The
        // trailing blank in "RGB " belongs to the four-character signature and must stay.
        if (intent.present) allowed |= kDeviceGray;
        if (intent.colourSpace == "RGB ") allowed |= kDeviceRgb;
        if (intent.colourSpace == "CMYK") allowed |= kDeviceCmyk;
        std::set<std::pair<QPDFObjGen, unsigned>> visited;
        std::set<QPDFObjGen> reported;
        for (const QPDFObjGen& root : m_roots) judge(root, allowed, 0, visited, reported);
    }

    // Judges an owner once per set of allowed spaces. A form that uses RGB may be drawn by one
    // page with /DefaultRGB, where nothing is wrong, and by another without it, where it is; a
    // record by key alone could miss the second. The record also ends loops of forms that draw
    // each other.
    void judge(const QPDFObjGen& key, unsigned allowed, int depth,
               std::set<std::pair<QPDFObjGen, unsigned>>& visited, std::set<QPDFObjGen>& reported) {
        auto found = m_owners.find(key);
        if (found == m_owners.end() || depth > kMaxNesting) return;
        const Owner& owner = found->second;
        const unsigned effective = allowed | owner.defaults;
        if (!visited.insert({key, effective}).second) return;
        const unsigned bad = owner.uses & ~effective;
        // An owner is reported at its first failing visit and not again, so a form drawn on many
        // pages gives one set of reports.
        if (bad && reported.insert(key).second) {
            if (bad & kDeviceRgb) report(owner.where, "6.2.4.3", 2, "DeviceRGB");
            if (bad & kDeviceCmyk) report(owner.where, "6.2.4.3", 3, "DeviceCMYK");
            if (bad & kDeviceGray) report(owner.where, "6.2.4.3", 4, "DeviceGray");
        }
        for (const QPDFObjGen& child : owner.children)
            judge(child, effective, depth + 1, visited, reported);
    }

    CheckContext& m_context;
    Findings& m_findings;
    std::map<QPDFObjGen, Owner> m_owners;
    std::deque<Work> m_pending;
    // Pages and their annotation appearances, where the colour walk starts.
    std::vector<QPDFObjGen> m_roots;

    // The owner being scanned.
    Owner* m_owner = nullptr;
    std::unique_ptr<FontUsageCollector::PageText> m_text; // when the owner is a page
    Object m_resources;
    std::set<std::string> m_reportedNames;
    std::vector<std::pair<std::uint32_t, std::string>> m_usesJudged;
    std::set<QPDFObjGen> m_childSet;
    int m_depth = 0;
    bool m_depthReported = false;
    std::vector<Operand> m_operands;
    int m_nesting = 0;

    // The inline image being read.
    bool m_inlineDict = false;
    std::string m_inlineKey;
    std::vector<std::string_view> m_inlineArray;
    bool m_inlineFiltered = false;
    bool m_inlineMask = false;
    long long m_inlineWidth = 0, m_inlineHeight = 0, m_inlineBits = 0, m_inlineComponents = 0;
    std::size_t m_inlineLength = 0;
};

// A fresh ContentCheck serves each run, so nothing carries over from one document to the next.
void run(CheckContext& context, Findings& findings) { ContentCheck(context, findings).run(); }

} // namespace

const Family& contentFamily() {
    static const Family family{"content streams", kRules, run};
    return family;
}

} // namespace nuvra::fixer::rules
