/*
 * Builds an element tree from XML text by driving expat's callbacks. parseXml hands expat one
 * Builder as user data; the start, end and text callbacks keep its stack of open elements in step
 * with the input, so the top of the stack is where new children and text go. Names arrive as
 * joined strings and are split on the way in. The finished tree is moved out only after expat has
 * accepted the last piece.
 */
#include "fixer/rules/xml_tree.h"

#include <expat.h>

namespace nuvra::fixer::rules {
namespace {

// Separates namespace URI, local name and prefix in the names expat reports.
constexpr char kSeparator = '\x1f';

// Takes one to three parts: local alone when there is no namespace, URI and local for a default
// namespace, or URI, local and prefix. For "u", "Description", "rdf" the separators sit at 1 and
// 13, so the local part is 13 - 1 - 1 = 11 characters from index 2.
XmlName splitName(const XML_Char* raw) {
    std::string_view text(raw);
    XmlName name;
    const std::size_t first = text.find(kSeparator);
    if (first == std::string_view::npos) {
        name.local = text;
        return name;
    }
    name.ns = text.substr(0, first);
    const std::size_t second = text.find(kSeparator, first + 1);
    name.local = text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                         : second - first - 1);
    if (second != std::string_view::npos) name.prefix = text.substr(second + 1);
    return name;
}

struct Builder {
    XmlDocument document;
    // Path from the root to the current element. The pointers stay valid when a children vector
    // grows, because the elements themselves are on the heap.
    std::vector<XmlElement*> open;
    int maxDepth = 0;
    bool tooDeep = false;
    XML_Parser parser = nullptr;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* b = static_cast<Builder*>(data);
    // Checked before the push: with a limit of 256, the 257th nested element stops the parse.
    if (static_cast<int>(b->open.size()) >= b->maxDepth) {
        b->tooDeep = true;
        XML_StopParser(b->parser, XML_FALSE);
        return;
    }
    auto element = std::make_unique<XmlElement>();
    element->name = splitName(name);
    for (int i = 0; attributes[i]; i += 2)
        element->attributes.push_back({splitName(attributes[i]), attributes[i + 1]});
    XmlElement* raw = element.get();
    if (b->open.empty())
        b->document.root = std::move(element);
    else
        b->open.back()->children.push_back(std::move(element));
    b->open.push_back(raw);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* b = static_cast<Builder*>(data);
    if (!b->open.empty()) b->open.pop_back();
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* b = static_cast<Builder*>(data);
    // Expat may deliver one run of text in several calls, hence the append.
    if (!b->open.empty()) b->open.back()->text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onInstruction(void* data, const XML_Char* target, const XML_Char* text) {
    auto* b = static_cast<Builder*>(data);
    // An empty stack means before or after the root element.
    if (b->open.empty()) b->document.instructions.push_back({target, text});
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

} // namespace

const std::string* XmlElement::attribute(std::string_view uri, std::string_view local) const {
    for (const XmlAttribute& a : attributes)
        if (a.name.is(uri, local)) return &a.value;
    return nullptr;
}

Result<XmlDocument> parseXml(std::string_view text, int maxDepth) {
    // The explicit encoding overrides one declared in the document.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", kSeparator));
    if (!parser) return fail("out of memory for the XML parser");
    Builder builder;
    builder.maxDepth = maxDepth;
    builder.parser = parser.get();
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetProcessingInstructionHandler(parser.get(), onInstruction);
    // Fed in pieces: expat takes an int length.
    constexpr std::size_t kPiece = 1u << 24;
    std::size_t at = 0;
    do {
        const std::size_t piece = std::min(kPiece, text.size() - at);
        // Only the final piece may set this, since it makes expat report a truncated document.
        // Empty input still gets one call, and so an error.
        const bool last = at + piece == text.size();
        if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(piece), last) !=
            XML_STATUS_OK) {
            // Tested first, as expat itself would report only an aborted parse.
            if (builder.tooDeep) return fail(format("elements nested deeper than %d", maxDepth));
            return fail(format("line %lu: %s",
                               static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                               XML_ErrorString(XML_GetErrorCode(parser.get()))));
        }
        at += piece;
    } while (at < text.size());
    if (!builder.document.root) return fail("no root element");
    return std::move(builder.document);
}

} // namespace nuvra::fixer::rules
