#include "fixer/fonts/font_usage.h"

#include <exception>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace nuvra::fixer {
namespace {

// Deeper nesting of forms than this is not followed; the fonts of that scope count as unknown.
constexpr int kMaxDepth = 32;

// `dict`/`category`/`name`, e.g. the font /F1 of a resource dictionary; null when absent.
Object resourceEntry(Object resources, const std::string& category, const std::string& name) {
    if (!resources.isDictionary()) return Object::newNull();
    Object group = resources.getKey(category);
    return group.isDictionary() ? group.getKey(name) : Object::newNull();
}

std::string subtypeOf(Object dict) {
    Object subtype = dict.isDictionary() ? dict.getKey("/Subtype") : Object::newNull();
    return subtype.isName() ? subtype.getName() : std::string();
}

class UsageCollector {
public:
    explicit UsageCollector(FontUsage& usage) : m_usage(usage) {}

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

    // Every font of `resources` is counted as fully used (its text could not be read).
    void distrust(Object resources) {
        Object fonts = resources.isDictionary() ? resources.getKey("/Font") : Object::newNull();
        if (!fonts.isDictionary()) return;
        for (auto& [name, font] : fonts.getDictAsMap()) {
            if (font.isIndirect()) m_usage.unknown.insert(font.getObjGen());
        }
    }

    void showText(Object font, Object text, Object resources, bool invisible, int depth) {
        if (!font.isIndirect() || !font.isDictionary()) return;
        const QPDFObjGen key = font.getObjGen();
        auto& codes = m_usage.codes[key];
        std::set<std::uint32_t>* drawn = invisible ? nullptr : &m_usage.drawn[key];
        // Text repeats the same few codes page after page: a flag per code keeps the sets from
        // being searched for every character shown.
        Seen& seen = m_seen[key];
        auto note = [&](std::uint32_t code) {
            if (!seen.codes[code]) {
                seen.codes[code] = true;
                codes.insert(code);
            }
            if (drawn && !seen.drawn[code]) {
                seen.drawn[code] = true;
                drawn->insert(code);
            }
        };
        const std::string subtype = subtypeOf(font);
        if (subtype == "/Type3") useType3(font, resources, depth);
        if (!text.isString()) return;
        const std::string bytes = text.getStringValue();
        if (subtype != "/Type0") {
            for (unsigned char c : bytes) note(c);
            return;
        }
        Object encoding = font.getKey("/Encoding");
        if (!encoding.isName() ||
            (encoding.getName() != "/Identity-H" && encoding.getName() != "/Identity-V")) {
            m_usage.unknown.insert(key);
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

    // The codes already recorded for a font, as shown at all and as drawn (two-byte codes at most).
    struct Seen {
        std::vector<bool> codes = std::vector<bool>(1u << 16);
        std::vector<bool> drawn = std::vector<bool>(1u << 16);
    };

    FontUsage& m_usage;
    std::map<QPDFObjGen, Seen> m_seen;
    std::set<std::tuple<QPDFObjGen, QPDFObjGen, bool>> m_formsSeen;
    std::set<QPDFObjGen> m_type3Seen;
    std::set<QPDFObjGen> m_patternScopesSeen;
};

// Follows the operators of one content stream that select fonts, show text or draw forms.
class ContentReader : public QPDFObjectHandle::ParserCallbacks {
public:
    ContentReader(UsageCollector& collector, Object resources, Object font, bool invisible,
                  int depth)
        : m_collector(collector), m_resources(resources), m_font(font), m_invisible(invisible),
          m_depth(depth) {}

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tf" && m_operands.size() >= 2 && m_operands[0].isName()) {
            m_font = resourceEntry(m_resources, "/Font", m_operands[0].getName());
        } else if ((op == "Tj" || op == "'" || op == "\"") && !m_operands.empty()) {
            m_collector.showText(m_font, m_operands.back(), m_resources, m_invisible, m_depth);
        } else if (op == "TJ" && !m_operands.empty() && m_operands.back().isArray()) {
            for (auto& item : m_operands.back().getArrayAsVector())
                m_collector.showText(m_font, item, m_resources, m_invisible, m_depth);
        } else if (op == "Tr" && m_operands.size() == 1 && m_operands[0].isNumber()) {
            m_invisible = m_operands[0].getNumericValue() == 3;
        } else if (op == "q") {
            m_saved.push_back({m_font, m_invisible});
        } else if (op == "Q" && !m_saved.empty()) {
            std::tie(m_font, m_invisible) = m_saved.back();
            m_saved.pop_back();
        } else if (op == "gs" && !m_operands.empty() && m_operands[0].isName()) {
            // A graphics state parameter dictionary may set the font: /Font [font size].
            Object state = resourceEntry(m_resources, "/ExtGState", m_operands[0].getName());
            Object font = state.isDictionary() ? state.getKey("/Font") : Object::newNull();
            if (font.isArray() && font.getArrayNItems() >= 1) m_font = font.getArrayItem(0);
        } else if (op == "Do" && !m_operands.empty() && m_operands[0].isName()) {
            Object form = resourceEntry(m_resources, "/XObject", m_operands[0].getName());
            if (form.isStream() && subtypeOf(form.getDict()) == "/Form")
                m_collector.walkForm(form, m_resources, m_font, m_invisible, m_depth);
        }
        m_operands.clear();
    }

    void handleEOF() override {}

private:
    UsageCollector& m_collector;
    Object m_resources;
    Object m_font;
    bool m_invisible; // text render mode 3
    int m_depth;
    std::vector<Object> m_operands;
    std::vector<std::pair<Object, bool>> m_saved;
};

void UsageCollector::walk(Object content, Object resources, Object font, bool invisible,
                          int depth) {
    if (depth > kMaxDepth) {
        distrust(resources);
        return;
    }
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
    try {
        ContentReader reader(*this, resources, font, invisible, depth);
        QPDFObjectHandle::parseContentStream(content, &reader);
    } catch (const std::exception&) {
        distrust(resources);
    }
}

} // namespace

FontUsage collectFontUsage(PdfDocument& doc) {
    FontUsage usage;
    UsageCollector collector(usage);
    std::vector<QPDFPageObjectHelper> pages;
    try {
        pages = QPDFPageDocumentHelper(doc.qpdf()).getAllPages();
    } catch (const std::exception&) {
        return usage;
    }
    for (auto& page : pages) {
        try {
            Object resources = page.getAttribute("/Resources", false);
            Object contents = page.getObjectHandle().getKey("/Contents");
            if (contents.isStream() || contents.isArray())
                collector.walk(contents, resources, Object::newNull(), false, 0);
            Object annotations = page.getObjectHandle().getKey("/Annots");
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
                collector.distrust(page.getAttribute("/Resources", false));
            } catch (const std::exception&) {
            }
        }
    }
    return usage;
}

} // namespace nuvra::fixer
