#include "fixer/fonts/font_usage.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

#include "fixer/content/tokens.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace {

// Deeper nesting of forms than this is not followed; the fonts of that scope count as unknown.
constexpr int kMaxDepth = 32;
// Font names remembered per content stream (beyond these, a name is looked up each time).
constexpr std::size_t kMaxRememberedFonts = 64;

std::string subtypeOf(Object dict) {
    Object subtype = dict.isDictionary() ? dict.getKey("/Subtype") : Object::newNull();
    return subtype.isName() ? subtype.getName() : std::string();
}

class UsageCollector {
public:
    UsageCollector(PdfDocument& doc, FontUsage& usage, const HeldContent& held)
        : m_doc(doc), m_usage(usage), m_held(held) {}

    // Reads one content stream (or array of streams) drawn with `resources`, starting with
    // `font` as the current font (a form inherits the graphics state of its caller).
    // `invisible` tells whether the inherited text render mode is 3.
    void walk(Object content, Object resources, Object font, bool invisible, int depth);

    // A form XObject (or an appearance stream, a tiling pattern) drawn with `font` current.
    void walkForm(Object form, Object parentResources, Object font, bool invisible, int depth) {
        if (!form.isStream()) return;
        const QPDFObjGen key = form.getObjGen();
        const QPDFObjGen fontKey = font.isIndirect() ? font.getObjGen() : QPDFObjGen();
        if (!m_formsSeen.insert({key, fontKey, invisible}).second) return;
        Object own = form.getDict().getKey("/Resources");
        walk(form, own.isDictionary() ? own : parentResources, font, invisible, depth + 1);
    }

    PdfDocument& document() { return m_doc; }

    // The tiling patterns of a resource scope.
    void readPatterns(Object resources, int depth);

    // Every font of `resources` is counted as fully used (its text could not be read).
    void distrust(Object resources) {
        Object fonts = resources.isDictionary() ? resources.getKey("/Font") : Object::newNull();
        if (!fonts.isDictionary()) return;
        for (auto& [name, font] : fonts.getDictAsMap()) {
            if (font.isIndirect()) m_usage.unknown.insert(font.getObjGen());
        }
    }

    enum class FontKind { Simple, Type3, IdentityComposite, OtherComposite };

    // What showing text in one font needs, found once per font: how its codes are read, where
    // they are recorded, and the codes already recorded (two-byte codes at most).
    struct FontRecord {
        FontKind kind = FontKind::Simple;
        std::set<std::uint32_t>* codes = nullptr;
        std::set<std::uint32_t>* drawn = nullptr; // made on the first visible text
        // A flag per code: 256 for a simple font, 65536 for a composite one.
        std::vector<std::uint8_t> seenCodes;
        std::vector<std::uint8_t> seenDrawn;
    };

    // The record of `font`, made on its first use; null for what is no font dictionary.
    FontRecord* recordOf(Object font) {
        if (!font.isIndirect() || !font.isDictionary()) return nullptr;
        const QPDFObjGen key = font.getObjGen();
        auto [it, added] = m_fonts.try_emplace(key);
        FontRecord& record = it->second;
        if (!added) return &record;
        record.codes = &m_usage.codes[key];
        const std::string subtype = subtypeOf(font);
        if (subtype == "/Type3") {
            record.kind = FontKind::Type3;
        } else if (subtype == "/Type0") {
            Object encoding = font.getKey("/Encoding");
            const bool identity = encoding.isName() && (encoding.getName() == "/Identity-H" ||
                                                        encoding.getName() == "/Identity-V");
            record.kind = identity ? FontKind::IdentityComposite : FontKind::OtherComposite;
            if (!identity) m_usage.unknown.insert(key);
        }
        const std::size_t codes = record.kind == FontKind::IdentityComposite ? 1u << 16 : 1u << 8;
        record.seenCodes.assign(codes, 0);
        record.seenDrawn.assign(codes, 0);
        return &record;
    }

    // Text shown in `font`, whose record is `record`.
    void showText(FontRecord& record, Object font, std::string_view bytes, Object resources,
                  bool invisible, int depth) {
        if (record.kind == FontKind::Type3) useType3(font, resources, depth);
        if (record.kind == FontKind::OtherComposite) return;
        if (!invisible && !record.drawn) record.drawn = &m_usage.drawn[font.getObjGen()];
        // Text repeats the same few codes page after page: a flag per code keeps the sets from
        // being searched for every character shown.
        auto note = [&](std::uint32_t code) {
            if (!record.seenCodes[code]) {
                record.seenCodes[code] = 1;
                record.codes->insert(code);
            }
            if (!invisible && !record.seenDrawn[code]) {
                record.seenDrawn[code] = 1;
                record.drawn->insert(code);
            }
        };
        if (record.kind != FontKind::IdentityComposite) {
            for (unsigned char c : bytes) note(c);
            return;
        }
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const std::uint32_t code =
                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 8 |
                static_cast<unsigned char>(bytes[i + 1]);
            note(code);
        }
    }

private:
    // The glyph procedures of a Type 3 font may show text in other fonts.
    void useType3(Object font, Object resources, int depth) {
        if (!m_type3Seen.insert(font.getObjGen()).second) return;
        Object procs = font.getKey("/CharProcs");
        if (!procs.isDictionary()) return;
        Object own = font.getKey("/Resources");
        for (auto& [name, proc] : procs.getDictAsMap()) {
            if (proc.isStream())
                walk(proc, own.isDictionary() ? own : resources, Object::newNull(), false,
                     depth + 1);
        }
    }

    // The decoded data of `stream`: the copy the caller holds, else decoded now.
    Result<std::string> decoded(Object stream) {
        if (m_held)
            if (auto data = m_held(stream)) return std::move(*data);
        return m_doc.decodeStream(stream);
    }

    PdfDocument& m_doc;
    FontUsage& m_usage;
    const HeldContent& m_held;
    std::map<QPDFObjGen, FontRecord> m_fonts;
    std::set<std::tuple<QPDFObjGen, QPDFObjGen, bool>> m_formsSeen;
    std::set<QPDFObjGen> m_type3Seen;
    std::set<QPDFObjGen> m_patternScopesSeen;
};

// The bytes a literal "(...)" or hexadecimal "<...>" string token stands for, into `out`
// (whose room is reused from string to string).
void stringBytes(const ContentToken& token, std::string& out) {
    out.clear();
    std::string_view t = token.text;
    if (token.kind == ContentToken::Kind::HexString) {
        int high = -1;
        for (char c : t.substr(1)) {
            int v = hexDigitValue(c);
            if (v < 0) continue; // white space and the closing ">"
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high << 4 | v));
                high = -1;
            }
        }
        if (high >= 0) out.push_back(static_cast<char>(high << 4)); // an odd digit count ends in 0
        return;
    }
    // Literal: the parentheses go, escapes are read, an end of line counts as one line feed.
    t = t.substr(1, t.size() >= 2 && !token.open ? t.size() - 2 : t.size() - 1);
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\r') {
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
            out.push_back('\n');
            continue;
        }
        if (c != '\\' || i + 1 >= t.size()) {
            out.push_back(c);
            continue;
        }
        c = t[++i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\r':
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
            break; // a backslash before an end of line joins the lines
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '7'; ++k)
                    value = value * 8 + (t[++i] - '0');
                out.push_back(static_cast<char>(value & 0xff));
            } else {
                out.push_back(c); // "\(", "\)", "\\" and any other escaped byte
            }
        }
    }
}

// A name token ("/F#201") as the library spells the name ("/F 1").
std::string nameOf(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '#' && i + 2 < token.size() && hexDigitValue(token[i + 1]) >= 0 && hexDigitValue(token[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigitValue(token[i + 1]) << 4 | hexDigitValue(token[i + 2])));
            i += 2;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

// Follows the operators of one content stream that select fonts, show text or draw forms,
// reading the decoded data with the engine's content tokenizer.
class ContentReader {
public:
    ContentReader(UsageCollector& collector, Object resources, Object font, bool invisible,
                  int depth)
        : m_collector(collector), m_resources(resources), m_font(font), m_invisible(invisible),
          m_depth(depth) {}

    void read(std::string_view data) {
        scanContentPassingImageData(data, [&](const ContentToken& token) {
            if (token.kind == ContentToken::Kind::Word && token.text == "ID" && m_inInlineImage) {
                endInlineImage();
                return false; // the image data follows
            }
            take(token);
            return true;
        });
    }

    // For a caller that scans the content itself: the next token, and the end of an inline
    // image whose data the caller skipped.
    void take(const ContentToken& token) {
        using Kind = ContentToken::Kind;
        if (token.kind != Kind::Word) {
            m_operands.push_back(token);
            return;
        }
        const std::string_view word = token.text;
        const char first = word.front();
        const bool isOperator = ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                                 first == '\'' || first == '"') &&
                                word != "true" && word != "false" && word != "null";
        if (!isOperator) {
            m_operands.push_back(token);
            return;
        }
        if (m_inInlineImage) return; // keys and values of an inline image dictionary
        op(word);
        m_operands.clear();
    }

    bool inInlineImage() const { return m_inInlineImage; }
    void endInlineImage() {
        m_inInlineImage = false;
        m_operands.clear();
    }

private:
    // The last operand, when it is of kind `kind`.
    const ContentToken* last(ContentToken::Kind kind) const {
        return !m_operands.empty() && m_operands.back().kind == kind ? &m_operands.back() : nullptr;
    }

    void show(const ContentToken& text) {
        if (!m_recordKnown) {
            m_record = m_collector.recordOf(m_font);
            m_recordKnown = true;
        }
        if (!m_record) return;
        // Most literal strings hold no escape and no end of line: their bytes are the token's.
        std::string_view t = text.text;
        if (text.kind == ContentToken::Kind::String && !text.open && t.size() >= 2 &&
            !std::memchr(t.data(), '\\', t.size()) && !std::memchr(t.data(), '\r', t.size())) {
            m_collector.showText(*m_record, m_font, t.substr(1, t.size() - 2), m_resources,
                                 m_invisible, m_depth);
            return;
        }
        stringBytes(text, m_bytes);
        m_collector.showText(*m_record, m_font, m_bytes, m_resources, m_invisible, m_depth);
    }

    void setFont(Object font) {
        m_font = font;
        m_recordKnown = false;
    }

    // The font resource `name` (a name token) selects; a page selects the same few fonts again
    // and again, so each name is looked up once per stream.
    Object fontNamed(std::string_view name) {
        for (const auto& [known, font] : m_fontsNamed)
            if (known == name) return font;
        Object font = resourceEntry(m_resources, "/Font", nameOf(name));
        if (m_fontsNamed.size() < kMaxRememberedFonts) m_fontsNamed.emplace_back(name, font);
        return font;
    }

    void showLastString() {
        const ContentToken* text = last(ContentToken::Kind::String);
        if (!text) text = last(ContentToken::Kind::HexString);
        if (text) show(*text);
    }

    void op(std::string_view op) {
        using Kind = ContentToken::Kind;
        // Operators compared as packed integers: most operators of a page are none of these.
        switch (packOperator(op)) {
        case packOperator("Tf"):
            if (m_operands.size() >= 2 && m_operands[m_operands.size() - 2].kind == Kind::Name)
                setFont(fontNamed(m_operands[m_operands.size() - 2].text));
            break;
        case packOperator("Tj"):
        case packOperator("'"):
        case packOperator("\""):
            showLastString();
            break;
        case packOperator("TJ"):
            for (const ContentToken& item : m_operands)
                if (item.kind == Kind::String || item.kind == Kind::HexString) show(item);
            break;
        case packOperator("Tr"):
            if (m_operands.size() == 1 && m_operands[0].kind == Kind::Word) {
                double mode = 0;
                auto [end, ec] = std::from_chars(
                    m_operands[0].text.data(), m_operands[0].text.data() + m_operands[0].text.size(), mode);
                if (ec == std::errc()) m_invisible = mode == 3;
            }
            break;
        case packOperator("q"):
            m_saved.push_back({m_font, m_invisible});
            break;
        case packOperator("Q"):
            if (!m_saved.empty()) {
                setFont(m_saved.back().first);
                m_invisible = m_saved.back().second;
                m_saved.pop_back();
            }
            break;
        case packOperator("gs"):
            if (!m_operands.empty() && m_operands[0].kind == Kind::Name) {
                // A graphics state parameter dictionary may set the font: /Font [font size].
                Object state = resourceEntry(m_resources, "/ExtGState", nameOf(m_operands[0].text));
                Object font = state.isDictionary() ? state.getKey("/Font") : Object::newNull();
                if (font.isArray() && font.getArrayNItems() >= 1) setFont(font.getArrayItem(0));
            }
            break;
        case packOperator("Do"):
            if (!m_operands.empty() && m_operands[0].kind == Kind::Name) {
                Object form = resourceEntry(m_resources, "/XObject", nameOf(m_operands[0].text));
                if (isFormXObject(form))
                    m_collector.walkForm(form, m_resources, m_font, m_invisible, m_depth);
            }
            break;
        case packOperator("BI"):
            m_inInlineImage = true;
            break;
        default:
            break;
        }
    }

    UsageCollector& m_collector;
    Object m_resources;
    Object m_font;
    bool m_invisible; // text render mode 3
    int m_depth;
    bool m_inInlineImage = false;
    std::vector<ContentToken> m_operands;
    std::vector<std::pair<Object, bool>> m_saved;
    std::string m_bytes; // the string shown last, decoded
    // The record of m_font, once looked up (null when m_font is no font dictionary).
    UsageCollector::FontRecord* m_record = nullptr;
    bool m_recordKnown = false;
    std::vector<std::pair<std::string, Object>> m_fontsNamed;
};

void UsageCollector::walk(Object content, Object resources, Object font, bool invisible,
                          int depth) {
    if (depth > kMaxDepth) {
        distrust(resources);
        return;
    }
    readPatterns(resources, depth);
    try {
        // The streams of a page's content array are read as one, as readers join them.
        std::string joined;
        std::vector<Object> streams;
        if (content.isArray()) {
            for (auto& item : content.aitems()) streams.push_back(item);
        } else {
            streams.push_back(content);
        }
        for (Object& stream : streams) {
            if (!stream.isStream()) continue;
            auto data = decoded(stream);
            if (!data) {
                distrust(resources);
                return;
            }
            if (streams.size() == 1) {
                joined = std::move(*data);
            } else {
                joined += *data;
                joined += '\n';
            }
        }
        ContentReader reader(*this, resources, font, invisible, depth);
        reader.read(joined);
    } catch (const std::exception&) {
        distrust(resources);
    }
}

void UsageCollector::readPatterns(Object resources, int depth) {
    // Tiling patterns of this scope are drawn whenever they are painted; reading each once
    // (whether or not it is painted) keeps every glyph they may show.
    if (resources.isDictionary() && (!resources.isIndirect() ||
                                     m_patternScopesSeen.insert(resources.getObjGen()).second)) {
        Object patterns = resources.getKey("/Pattern");
        if (patterns.isDictionary()) {
            for (auto& [name, pattern] : patterns.getDictAsMap()) {
                if (pattern.isStream() && pattern.getDict().getKey("/PatternType").isInteger() &&
                    pattern.getDict().getKey("/PatternType").getIntValue() == 1)
                    walkForm(pattern, resources, Object::newNull(), false, depth);
            }
        }
    }
}

} // namespace

FontUsage collectFontUsage(PdfDocument& doc, const HeldContent& held) {
    return FontUsageCollector(doc, held).finish();
}

struct FontUsageCollector::Impl {
    Impl(PdfDocument& doc, HeldContent heldContent)
        : held(std::move(heldContent)), collector(doc, usage, held) {}
    FontUsage usage;
    HeldContent held;
    UsageCollector collector;
    std::set<QPDFObjGen> pagesRead; // pages whose content a caller handed over whole
    bool finished = false;
};

struct FontUsageCollector::PageText::State {
    Impl& impl;
    QPDFObjGen page;
    ContentReader reader;
    // False once the hand-over cannot be trusted: the reader failed, or the caller and the
    // reader disagree on where an inline image is. The page is then read again on its own.
    bool whole = true;
};

FontUsageCollector::FontUsageCollector(PdfDocument& doc, HeldContent held)
    : m_impl(std::make_unique<Impl>(doc, std::move(held))) {}
FontUsageCollector::~FontUsageCollector() = default;

FontUsageCollector::PageText::PageText(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FontUsageCollector::PageText::~PageText() = default;

void FontUsageCollector::PageText::take(const ContentToken& token) {
    State& s = *m_state;
    if (!s.whole) return;
    if (token.kind == ContentToken::Kind::Word && token.text == "ID" && s.reader.inInlineImage()) {
        s.whole = false; // the caller reads image data as content
        return;
    }
    try {
        s.reader.take(token);
    } catch (const std::exception&) {
        s.whole = false;
    }
}

void FontUsageCollector::PageText::inlineImageSkipped() {
    State& s = *m_state;
    if (!s.reader.inInlineImage()) s.whole = false;
    s.reader.endInlineImage();
}

void FontUsageCollector::PageText::done() {
    if (m_state->whole) m_state->impl.pagesRead.insert(m_state->page);
}

std::unique_ptr<FontUsageCollector::PageText> FontUsageCollector::readPage(Object page) {
    if (m_impl->finished || !page.isIndirect() || !page.isDictionary()) return nullptr;
    try {
        Object contents = page.getKey("/Contents");
        if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
        if (!contents.isStream()) return nullptr;
        Object resources = PdfDocument::inheritedAttribute(page, "/Resources");
        m_impl->collector.readPatterns(resources, 0);
        return std::unique_ptr<PageText>(new PageText(std::make_unique<PageText::State>(
            PageText::State{*m_impl, page.getObjGen(),
                            ContentReader(m_impl->collector, resources, Object::newNull(), false, 0)})));
    } catch (const std::exception&) {
        return nullptr;
    }
}

FontUsage FontUsageCollector::finish() {
    Impl& impl = *m_impl;
    impl.finished = true;
    UsageCollector& collector = impl.collector;
    std::vector<Object> pages;
    try {
        pages = impl.collector.document().allPages();
    } catch (const std::exception&) {
        return std::move(impl.usage);
    }
    for (auto& page : pages) {
        try {
            Object resources = PdfDocument::inheritedAttribute(page, "/Resources");
            Object contents = page.getKey("/Contents");
            if ((contents.isStream() || contents.isArray()) &&
                !impl.pagesRead.contains(page.getObjGen()))
                collector.walk(contents, resources, Object::newNull(), false, 0);
            Object annotations = page.getKey("/Annots");
            if (!annotations.isArray()) continue;
            for (auto& annotation : annotations.getArrayAsVector()) {
                Object appearances =
                    annotation.isDictionary() ? annotation.getKey("/AP") : Object::newNull();
                if (!appearances.isDictionary()) continue;
                for (const char* kind : {"/N", "/R", "/D"}) {
                    Object appearance = appearances.getKey(kind);
                    if (appearance.isStream()) {
                        collector.walkForm(appearance, resources, Object::newNull(), false, 0);
                    } else if (appearance.isDictionary()) {
                        for (auto& [state, stream] : appearance.getDictAsMap())
                            collector.walkForm(stream, resources, Object::newNull(), false, 0);
                    }
                }
            }
        } catch (const std::exception&) {
            try {
                collector.distrust(PdfDocument::inheritedAttribute(page, "/Resources"));
            } catch (const std::exception&) {
            }
        }
    }
    return std::move(impl.usage);
}

} // namespace nuvra::fixer
