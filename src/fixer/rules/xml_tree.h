#pragma once
// A small namespace-aware XML tree, enough to read an XMP packet: elements with their namespace
// URI, local name and prefix as written, attributes, text and children, and the processing
// instructions met at the top level (the xpacket wrapper).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace nuvra::fixer::rules {

struct XmlName {
    std::string ns;     // namespace URI, empty when none
    std::string local;  // local part
    std::string prefix; // as written, empty when none
    bool is(std::string_view uri, std::string_view name) const { return ns == uri && local == name; }
};

struct XmlAttribute {
    XmlName name;
    std::string value;
};

struct XmlElement {
    XmlName name;
    std::vector<XmlAttribute> attributes;
    std::string text; // character data directly inside, concatenated
    std::vector<std::unique_ptr<XmlElement>> children;

    // The value of an attribute, or nullptr.
    const std::string* attribute(std::string_view uri, std::string_view local) const;
};

struct XmlProcessingInstruction {
    std::string target;
    std::string data;
};

struct XmlDocument {
    std::unique_ptr<XmlElement> root;
    std::vector<XmlProcessingInstruction> instructions; // outside the root element
};

// Parses `text` as UTF-8 XML; a document that is not well-formed is an error naming the line.
// Nesting deeper than `maxDepth` is refused (a packet is shallow; this bounds the work).
Result<XmlDocument> parseXml(std::string_view text, int maxDepth = 256);

} // namespace nuvra::fixer::rules
