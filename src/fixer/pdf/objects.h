#pragma once
// Readings of objects that the stages and the check share: a value resolved as a name,
// dictionary, array or stream; an entry of a dictionary; a resource by category and name; the
// kind of a stream. Every exception of the PDF library becomes an Error value or a null object.

#include <string>
#include <vector>

#include "fixer/pdf/document.h"

namespace nuvra::fixer {

// True when `dict` is a dictionary holding `key` stored directly as a name; the name in `out`.
bool directName(Object dict, const std::string& key, std::string& out);
// Resolves `value` (following an indirect reference) as a name; null gives "". Other kinds fail.
Result<std::string> resolveName(Object value);
// Resolves `value` as a dictionary / array: null stays null (no error); another kind fails.
Result<Object> resolveDictionary(Object value);
Result<Object> resolveArray(Object value);
// Resolves `value` as a stream: missing object gives null (no error); another kind fails.
Result<Object> resolveStream(Object value);

// The value of `key` in `dict`; null when `dict` is no dictionary or has no such entry. The
// check asks every object for entries most of them lack: the library makes a described null
// object (three allocations) for each missing key it is asked for, so presence is asked first.
inline Object entry(Object dict, const char* key) {
    return dict.isDictionary() && dict.hasKey(key) ? dict.getKey(key) : Object::newNull();
}
// True when `dict` has `key` and its value resolves to the name `name` (given without a slash).
bool keyResolvesToName(Object dict, const std::string& key, const std::string& name);
// The dictionary that `dict`'s entry `key` resolves to; null when absent, null or of another kind.
Object dictionaryAt(Object dict, const std::string& key);
// The entry `name` of the `category` dictionary of a resource dictionary (the font /F1 of
// /Font, say); null when absent.
Object resourceEntry(Object resources, const std::string& category, const std::string& name);

// True for a form XObject: a stream whose /Subtype is /Form.
bool isFormXObject(Object object);
// True for a stream whose data is page content: a form XObject or a pattern.
bool holdsContent(Object stream);

// The streams a page's /Contents holds, in order: the one stream, or the streams of the array
// (entries that are not streams left out). For a stream (a form XObject, a glyph procedure), the
// stream itself.
std::vector<Object> contentStreams(Object owner);

} // namespace nuvra::fixer
