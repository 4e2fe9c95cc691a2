/*
 * Turns PDF library objects into checked values: names without their slash, dictionaries, arrays,
 * streams, or null. The resolve functions report a wrong kind or a library exception as an Error,
 * and the lookups built on them reduce that Error to false or null. Nothing is kept between calls.
 */
#include "fixer/pdf/objects.h"

#include <exception>

#include "util/format.h"

namespace nuvra::fixer {
namespace {

Error libraryError(const std::exception& e) { return Error(e.what()); }
const char* typeName(Object& o) { return o.getTypeName(); }

// `value` when it is null or of the kind `is` accepts; otherwise an error naming both kinds.
template <typename Is>
Result<Object> resolveAs(Object value, Is is, const char* kind) {
    try {
        // Null passes before the kind test, so a caller that needs the object must still check the
        // result for null.
        if (value.isNull() || is(value)) return value;
        return fail(format("expected %s, found %s", kind, typeName(value)));
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

} // namespace

bool directName(Object dict, const std::string& key, std::string& out) {
    if (!dict.isDictionary() || !dict.hasKey(key)) return false;
    Object v = dict.getKey(key);
    // A reference is refused even when it leads to a name; resolveName is the reading that follows
    // references.
    if (v.isIndirect() || !v.isName()) return false;
    // The library keeps the leading slash in a name, so "/Form" is stored as "Form".
    out = v.getName().substr(1);
    return true;
}

Result<std::string> resolveName(Object value) {
    try {
        if (value.isNull()) return std::string();
        if (!value.isName()) return fail(format("expected a name, found %s", typeName(value)));
        return value.getName().substr(1);
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Result<Object> resolveDictionary(Object value) {
    return resolveAs(value, [](Object& o) { return o.isDictionary(); }, "a dictionary");
}

Result<Object> resolveArray(Object value) {
    return resolveAs(value, [](Object& o) { return o.isArray(); }, "an array");
}

Result<Object> resolveStream(Object value) {
    return resolveAs(value, [](Object& o) { return o.isStream(); }, "a stream");
}

bool keyResolvesToName(Object dict, const std::string& key, const std::string& name) {
    if (!dict.hasKey(key)) return false;
    auto resolved = resolveName(dict.getKey(key));
    return resolved && *resolved == name;
}

Object dictionaryAt(Object dict, const std::string& key) {
    if (!dict.hasKey(key)) return Object::newNull();
    auto resolved = resolveDictionary(dict.getKey(key));
    // A value of the wrong kind ends as null here, so callers cannot tell it from an absent key.
    return resolved ? *resolved : Object::newNull();
}

Object resourceEntry(Object resources, const std::string& category, const std::string& name) {
    if (!resources.isDictionary()) return Object::newNull();
    Object group = resources.getKey(category);
    return group.isDictionary() ? group.getKey(name) : Object::newNull();
}

bool isFormXObject(Object object) {
    return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}

bool holdsContent(Object stream) {
    // A shading pattern is a plain dictionary, so the stream test leaves only tiling patterns
    // here.
    return isFormXObject(stream) ||
           (stream.isStream() && stream.getDict().getKey("/PatternType").isInteger());
}

std::vector<Object> contentStreams(Object owner) {
    // Streams must be taken first: entry() gives null for anything but a dictionary, which would
    // leave the result empty.
    if (owner.isStream()) return {owner};
    std::vector<Object> out;
    Object contents = entry(owner, "/Contents");
    if (contents.isStream()) {
        out.push_back(contents);
    } else if (contents.isArray()) {
        for (Object& item : contents.aitems())
            if (item.isStream()) out.push_back(item);
    }
    return out;
}

} // namespace nuvra::fixer
