#include "fixer/images.h"

#include <exception>

#include "fixer/logger.h"

namespace nuvra::fixer {
namespace {

bool startsWith(const std::string &s, const std::string &prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// True when the dictionary's `key` is present and resolves to the name `expected`.
bool keyResolvesTo(Object dict, const std::string &key, const std::string &expected) {
    if (!dict.hasKey(key))
        return false;
    auto name = resolveName(dict.getKey(key));
    return name && *name == expected;
}

Status judgeName(const std::string &name) {
    if (name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK" || name == "Pattern")
        return {};
    // Resource-style names that point into the page's ColorSpace resources.
    if (startsWith(name, "CS") || startsWith(name, "ColorSpace"))
        return {};
    return fail(format("non-standard ColorSpace Name: %s", name.c_str()));
}

Status judgeArray(Object array) {
    int n = array.getArrayNItems();
    if (n == 0)
        return fail("empty ColorSpace array");
    auto family = resolveName(array.getArrayItem(0));
    if (!family)
        return std::unexpected(family.error());
    if (*family == "ICCBased" && n >= 2) {
        // The profile is only resolved, never read: its N and data are not examined here.
        auto profile = resolveStream(array.getArrayItem(1));
        if (!profile)
            return fail("invalid ICCBased profile", profile.error());
    }
    return {};
}

// A soft mask is a grey-level image: without a colour space of its own it receives DeviceGray.
// A mask that is missing, of another kind or unreadable is left as it is.
void giveSoftMaskGray(Object image) {
    try {
        Object dict = image.isStream() ? image.getDict() : image;
        if (!dict.hasKey("/SMask"))
            return;
        Object mask = dict.getKey("/SMask");
        if (!mask.isStream() && !mask.isDictionary())
            return;
        Object maskDict = mask.isStream() ? mask.getDict() : mask;
        if (!maskDict.hasKey("/ColorSpace"))
            maskDict.replaceKey("/ColorSpace", Object::newName("/DeviceGray"));
    } catch (const std::exception &) {
    }
}

} // namespace

Status ensureValidColorSpace(PdfDocument &, Object colorSpace) {
    try {
        // The stored value is judged as stored: a reference is not followed.
        if (colorSpace.isIndirect())
            return fail("unsupported ColorSpace type");
        if (colorSpace.isName())
            return judgeName(colorSpace.getName().substr(1));
        if (colorSpace.isArray())
            return judgeArray(colorSpace);
        return fail("unsupported ColorSpace type");
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

Status fixImageCompliance(PdfDocument &doc, int, Object image) {
    try {
        Object dict = image.isStream() ? image.getDict() : image;
        if (dict.hasKey("/ColorSpace")) {
            if (!ensureValidColorSpace(doc, dict.getKey("/ColorSpace")))
                dict.replaceKey("/ColorSpace", Object::newName("/DeviceRGB"));
        } else if (!dict.hasKey("/ImageMask")) {
            dict.replaceKey("/ColorSpace", Object::newName("/DeviceRGB"));
        }

    } catch (const std::exception &e) {
        return fail(e.what());
    }
    giveSoftMaskGray(image);
    return {};
}

Status processImagesAndColors(PdfDocument &doc, const ConversionOptions &) {
    info("Analyzing and converting images / color spaces...");
    for (Object &object : doc.allObjects()) {
        int number = object.getObjectID();
        bool isImage = false;
        try {
            if (!object.isStream())
                continue;
            Object dict = object.getDict();
            isImage =
                keyResolvesTo(dict, "/Type", "XObject") && keyResolvesTo(dict, "/Subtype", "Image");
        } catch (const std::exception &) {
            continue; // an entry the library cannot load is no image we could repair
        }
        if (!isImage)
            continue;
        if (auto r = fixImageCompliance(doc, number, object); !r)
            warn("Unable to process image obj %d: %s", number, r.error().message().c_str());
    }
    return {};
}

} // namespace nuvra::fixer
