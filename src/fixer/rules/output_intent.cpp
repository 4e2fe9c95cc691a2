/*
 * Walks the catalog's OutputIntents array and stops at the first GTS_PDFA1 dictionary whose
 * DestOutputProfile is a stream, taking the colour space from that profile's ICC header.
 */
#include "fixer/rules/output_intent.h"

#include <exception>

#include "fixer/rules/graphics_rules.h"

namespace nuvra::fixer::rules {

PdfaOutputIntent readPdfaOutputIntent(PdfDocument& doc) {
    PdfaOutputIntent intent;
    try {
        auto root = doc.catalog();
        if (!root) return intent;
        Object intents = root->getKey("/OutputIntents");
        if (!intents.isArray()) return intent;
        for (Object entry : intents.aitems()) {
            if (!entry.isDictionary() || !entry.getKey("/S").isNameAndEquals("/GTS_PDFA1"))
                continue;
            Object profile = entry.getKey("/DestOutputProfile");
            if (!profile.isStream()) continue;
            // Set before decoding, so a profile that cannot be decoded, or throws on the way,
            // still counts as present with an empty colourSpace.
            intent.present = true;
            if (auto data = doc.decodeStream(profile, 64u << 20))
                if (auto header = readIccHeader(*data))
                    intent.colourSpace = std::string(header->colourSpace);
            return intent;
        }
    } catch (const std::exception&) {
    }
    return intent;
}

} // namespace nuvra::fixer::rules
