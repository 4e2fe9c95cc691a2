#include "fixer/pdf/objects.h"

#include <exception>

#include "util/format.h"

namespace nuvra::fixer {
namespace {

Error libraryError(const std::exception& e) { return Error(e.what()); }

} // namespace

bool directName(Object dict, const std::string& key, std::string& out) {
    if (!dict.isDictionary() || !dict.hasKey(key)) return false;
    Object v = dict.getKey(key);
    if (v.isIndirect() || !v.isName()) return false;
    out = v.getName().substr(1);
    return true;
}

namespace {
const char* typeName(Object& o) { return o.getTypeName(); }
} // namespace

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
    try {
        if (value.isNull() || value.isDictionary()) return value;
        return fail(format("expected a dictionary, found %s", typeName(value)));
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Result<Object> resolveArray(Object value) {
    try {
        if (value.isNull() || value.isArray()) return value;
        return fail(format("expected an array, found %s", typeName(value)));
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

Result<Object> resolveStream(Object value) {
    try {
        if (value.isNull() || value.isStream()) return value;
        return fail(format("expected a stream, found %s", typeName(value)));
    } catch (const std::exception& e) {
        return std::unexpected(libraryError(e));
    }
}

bool keyResolvesToName(Object dict, const std::string& key, const std::string& name) {
    if (!dict.hasKey(key)) return false;
    auto resolved = resolveName(dict.getKey(key));
    return resolved && *resolved == name;
}

Object dictionaryAt(Object dict, const std::string& key) {
    if (!dict.hasKey(key)) return Object::newNull();
    auto resolved = resolveDictionary(dict.getKey(key));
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
    return isFormXObject(stream) ||
           (stream.isStream() && stream.getDict().getKey("/PatternType").isInteger());
}

} // namespace nuvra::fixer
