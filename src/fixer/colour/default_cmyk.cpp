#include "fixer/colour/default_cmyk.h"

#include <cctype>
#include <exception>
#include <set>
#include <string>

#include "fixer/colour/cmyk_profile.h"

namespace nuvra::fixer::colour {
namespace {

bool isDelimiter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' ||
           c == '(' || c == ')' || c == '<' || c == '>' || c == '{' || c == '}' || c == '%';
}

// True when the content holds a CMYK colour operator (k, K), or names DeviceCMYK or the inline
// image abbreviation CMYK. A look at tokens outside strings and comments, not a parse (inline
// image data may give a false hit, which only costs an unused entry).
bool contentUsesCmyk(const std::string &data) {
    const size_t n = data.size();
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c == '(') { // literal string, with nesting and escapes
            int depth = 1;
            for (++i; i < n && depth > 0; ++i) {
                if (data[i] == '\\')
                    ++i;
                else if (data[i] == '(')
                    ++depth;
                else if (data[i] == ')')
                    --depth;
            }
            --i;
            continue;
        }
        if (c == '%') {
            while (i < n && data[i] != '\n' && data[i] != '\r')
                ++i;
            continue;
        }
        bool startsToken = i == 0 || isDelimiter(data[i - 1]);
        if (!startsToken)
            continue;
        if ((c == 'k' || c == 'K') && (i + 1 == n || isDelimiter(data[i + 1])))
            return true;
        if (c == '/') {
            size_t end = i + 1;
            while (end < n && !isDelimiter(data[end]))
                ++end;
            std::string name = data.substr(i + 1, end - i - 1);
            if (name == "DeviceCMYK" || name == "CMYK")
                return true;
        }
    }
    return false;
}

// True when `object` names DeviceCMYK anywhere in its dictionaries and arrays (colour spaces,
// image dictionaries, shadings, soft-mask groups). Nested resource dictionaries and form
// XObjects are judged on their own, and stream data is not read here.
bool mentionsCmyk(Object object, std::set<QPDFObjGen> &seen, int depth = 0) {
    if (depth > 32)
        return false;
    if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
        return false;
    if (object.isName())
        return object.getName() == "/DeviceCMYK";
    if (object.isArray()) {
        for (int i = 0, n = object.getArrayNItems(); i < n; ++i)
            if (mentionsCmyk(object.getArrayItem(i), seen, depth + 1))
                return true;
        return false;
    }
    Object dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary())
        return false;
    if (object.isStream() && dict.getKey("/Subtype").isNameAndEquals("/Form"))
        return dict.getKey("/Group").isDictionary() &&
               mentionsCmyk(dict.getKey("/Group"), seen, depth + 1);
    for (auto const &key : dict.getKeys()) {
        if (key == "/Resources" || key == "/Parent" || key == "/Font")
            continue;
        if (mentionsCmyk(dict.getKey(key), seen, depth + 1))
            return true;
    }
    return false;
}

// The resource dictionary a page uses: its own or the nearest one up the page tree.
Object pageResources(Object page) {
    std::set<QPDFObjGen> seen;
    for (Object node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        if (node.getKey("/Resources").isDictionary())
            return node.getKey("/Resources");
    }
    return Object::newNull();
}

// The decoded content of a page (all its content streams) or of a form or pattern stream.
std::string contentOf(PdfDocument &doc, Object object) {
    std::string out;
    auto add = [&](Object stream) {
        if (!stream.isStream())
            return;
        if (auto data = doc.decodeStream(stream)) {
            out += *data;
            out += '\n';
        }
    };
    if (object.isStream()) {
        add(object);
    } else {
        Object contents = object.getKey("/Contents");
        if (contents.isArray())
            for (int i = 0, n = contents.getArrayNItems(); i < n; ++i)
                add(contents.getArrayItem(i));
        else
            add(contents);
    }
    return out;
}

bool isTilingPattern(Object dict) {
    Object type = dict.getKey("/PatternType");
    return type.isInteger() && type.getIntValue() == 1;
}

bool usesCmyk(PdfDocument &doc, Object owner, Object resources) {
    std::set<QPDFObjGen> seen;
    Object dict = owner.isStream() ? owner.getDict() : owner;
    if (dict.getKey("/Group").isDictionary() && mentionsCmyk(dict.getKey("/Group"), seen))
        return true;
    for (const char *key : {"/ColorSpace", "/XObject", "/Shading", "/Pattern", "/ExtGState"})
        if (mentionsCmyk(resources.getKey(key), seen))
            return true;
    return contentUsesCmyk(contentOf(doc, owner));
}

} // namespace

Result<int> installDefaultCmyk(PdfDocument &doc) {
    try {
        Object profile; // made on first need, shared by every resource dictionary
        std::set<QPDFObjGen> done;
        int installed = 0;
        for (Object &object : doc.allObjects()) {
            Object dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary())
                continue;
            Object resources;
            if (!object.isStream() && dict.getKey("/Type").isNameAndEquals("/Page"))
                resources = pageResources(object);
            else if (object.isStream() && (dict.getKey("/Subtype").isNameAndEquals("/Form") ||
                                           isTilingPattern(dict)))
                resources = dict.getKey("/Resources");
            // A form without resources of its own draws with its page's.
            if (!resources.isDictionary())
                continue;
            if (resources.isIndirect() && done.count(resources.getObjGen()))
                continue;
            if (!usesCmyk(doc, object, resources))
                continue;
            if (resources.isIndirect())
                done.insert(resources.getObjGen());

            Object spaces = resources.getKey("/ColorSpace");
            if (!spaces.isDictionary()) {
                spaces = Object::newDictionary();
                resources.replaceKey("/ColorSpace", spaces);
            }
            Object current = spaces.getKey("/DefaultCMYK");
            if (current.isArray() && current.getArrayNItems() == 2 &&
                current.getArrayItem(0).isNameAndEquals("/ICCBased") &&
                current.getArrayItem(1).isStream())
                continue;
            if (!profile.isInitialized() || profile.isNull()) {
                auto stream = doc.newFlateStream(cmykProfile());
                if (!stream)
                    return std::unexpected(stream.error());
                stream->getDict().replaceKey("/N", Object::newInteger(4));
                profile = *stream;
            }
            Object space = Object::newArray();
            space.appendItem(Object::newName("/ICCBased"));
            space.appendItem(profile);
            spaces.replaceKey("/DefaultCMYK", space);
            ++installed;
        }
        return installed;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer::colour
