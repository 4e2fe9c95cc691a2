#include "fixer/images/images.h"

#include <exception>
#include <set>

#include "fixer/colour/groups.h"
#include "fixer/images/inline_images.h"
#include "fixer/images/shared_resources.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

Status judgeName(const std::string& name) {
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

// A soft mask is a grey-level image: it always has the colour space DeviceGray, whatever it held
// and whichever of the image and its mask the walk meets first. A mask that is missing, of
// another kind or unreadable is left as it is.
void giveSoftMaskGray(Object image) {
    try {
        Object dict = image.isStream() ? image.getDict() : image;
        if (!dict.hasKey("/SMask"))
            return;
        Object mask = dict.getKey("/SMask");
        if (!mask.isStream() && !mask.isDictionary())
            return;
        Object maskDict = mask.isStream() ? mask.getDict() : mask;
        if (!maskDict.getKey("/ColorSpace").isNameAndEquals("/DeviceGray"))
            maskDict.replaceKey("/ColorSpace", Object::newName("/DeviceGray"));
    } catch (const std::exception &) {
    }
}

bool hasFilter(Object dict, const std::string& filter) {
    Object f = dict.getKey("/Filter");
    if (f.isName())
        return f.getName() == filter;
    if (f.isArray())
        for (int i = 0, n = f.getArrayNItems(); i < n; ++i)
            if (f.getArrayItem(i).isNameAndEquals(filter))
                return true;
    return false;
}

// The device colour space matching the image's samples per pixel, worked out from the size of
// its decoded data; DeviceRGB when that cannot be told.
std::string deviceSpaceFor(PdfDocument& doc, Object image) {
    Object dict = image.getDict();
    Object w = dict.getKey("/Width"), h = dict.getKey("/Height"), bpc = dict.getKey("/BitsPerComponent");
    if (!w.isInteger() || !h.isInteger() || !bpc.isInteger())
        return "/DeviceRGB";
    long long bitsPerRow = w.getIntValue() * bpc.getIntValue();
    long long rows = h.getIntValue();
    if (bitsPerRow <= 0 || rows <= 0)
        return "/DeviceRGB";
    auto data = doc.decodeStream(image);
    if (!data)
        return "/DeviceRGB";
    long long size = static_cast<long long>(data->size());
    for (auto [n, space] : {std::pair{1, "/DeviceGray"}, {3, "/DeviceRGB"}, {4, "/DeviceCMYK"}})
        if (size == (bitsPerRow * n + 7) / 8 * rows)
            return space;
    return "/DeviceRGB";
}

// Entries PDF/A does not allow in an image dictionary: alternate images and OPI, and
// interpolation (a viewer's choice that makes the page look different from reader to reader).
void removeForbiddenImageEntries(Object dict) {
    dict.removeKey("/Alternates");
    dict.removeKey("/OPI");
    if (dict.hasKey("/Interpolate"))
        dict.replaceKey("/Interpolate", Object::newBool(false));
}

} // namespace

Status ensureValidColorSpace(PdfDocument &, Object colorSpace) {
    try {
        // A reference is followed: an Indexed or CalGray array stored apart is as good as one
        // written into the image dictionary. A reference to nothing is no colour space.
        if (colorSpace.isName())
            return judgeName(colorSpace.getName().substr(1));
        if (colorSpace.isArray())
            return judgeArray(colorSpace);
        return fail("unsupported ColorSpace type");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status fixImageCompliance(PdfDocument& doc, int, Object image) {
    try {
        Object dict = image.isStream() ? image.getDict() : image;
        // A JPEG 2000 image carries its colour space in its data; a replacement could contradict
        // it, so a bad or missing entry is removed rather than replaced.
        bool jpx = hasFilter(dict, "/JPXDecode");
        bool replace = dict.hasKey("/ColorSpace")
                           ? !ensureValidColorSpace(doc, dict.getKey("/ColorSpace")).has_value()
                           : !dict.hasKey("/ImageMask") && !jpx;
        if (replace && jpx)
            dict.removeKey("/ColorSpace");
        else if (replace)
            dict.replaceKey("/ColorSpace", Object::newName(image.isStream()
                                                                ? deviceSpaceFor(doc, image)
                                                                : std::string("/DeviceRGB")));
        removeForbiddenImageEntries(dict);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    giveSoftMaskGray(image);
    return {};
}

Status processImagesAndColors(PdfDocument& doc, const ConversionOptions&, ConversionRun& run) {
    info("Analyzing and converting images / color spaces...");
    // Soft masks are known before the walk, so that a mask met before its image is still
    // treated as a mask (DeviceGray), never as a picture.
    std::set<QPDFObjGen> softMasks;
    for (Object& object : doc.allObjects()) {
        try {
            if (!object.isStream())
                continue;
            Object mask = object.getDict().getKey("/SMask");
            if (mask.isIndirect() && mask.isStream())
                softMasks.insert(mask.getObjGen());
        } catch (const std::exception &) {
        }
    }
    for (Object& object : doc.allObjects()) {
        int number = object.getObjectID();
        bool isImage = false;
        try {
            if (!object.isStream())
                continue;
            Object dict = object.getDict();
            isImage =
                keyResolvesToName(dict, "/Type", "XObject") && keyResolvesToName(dict, "/Subtype", "Image");
        } catch (const std::exception &) {
            continue; // an entry the library cannot load is no image we could repair
        }
        if (!isImage)
            continue;
        if (softMasks.count(object.getObjGen())) {
            try {
                object.getDict().replaceKey("/ColorSpace", Object::newName("/DeviceGray"));
                removeForbiddenImageEntries(object.getDict());
            } catch (const std::exception& e) {
                warn("Unable to process image obj %d: %s", number, e.what());
            }
            continue;
        }
        if (auto r = fixImageCompliance(doc, number, object); !r)
            warn("Unable to process image obj %d: %s", number, r.error().message().c_str());
    }
    // Forms that list themselves through their page's resources get resources of their own, and
    // group dictionaries name their type: both are what validators walk next.
    if (auto r = unshareFormResources(doc, run.contentFacts); !r)
        warn("Unable to separate form resources: %s", r.error().message().c_str());
    if (auto r = fixInlineImages(doc, run.contentFacts); !r)
        warn("Unable to process inline images: %s", r.error().message().c_str());
    if (auto r = colour::nameGroupTypes(doc); !r)
        warn("Unable to complete group dictionaries: %s", r.error().message().c_str());
    return {};
}

} // namespace nuvra::fixer
