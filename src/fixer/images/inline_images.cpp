#include "fixer/images/inline_images.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/content/facts.h"
#include "fixer/content/tokens.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace {

// `data` with every `true` after /I or /Interpolate inside an inline image dictionary (between
// BI and ID) turned into `false`, every other byte kept; nothing when there is no such `true`.
std::optional<std::string> withoutInterpolation(std::string_view data) {
    std::string out;
    std::size_t copied = 0; // data before this offset is in `out` (or replaced there)
    bool inDictionary = false;
    std::string_view key; // the key whose value comes next, inside the dictionary
    auto offsetOf = [&](const ContentToken& token) {
        return static_cast<std::size_t>(token.text.data() - data.data());
    };
    scanContentPassingImageData(data, [&](const ContentToken& token) {
        const bool word = token.kind == ContentToken::Kind::Word;
        if (word && token.text == "BI") {
            inDictionary = true;
            key = {};
        } else if (!inDictionary) {
            // operators and operands outside inline image dictionaries stay as they are
        } else if (word && token.text == "ID") {
            inDictionary = false;
            return false; // the image data follows
        } else if (token.kind == ContentToken::Kind::Name) {
            key = token.text;
        } else {
            if (word && token.text == "true" && (key == "/I" || key == "/Interpolate")) {
                out.append(data.substr(copied, offsetOf(token) - copied));
                out += "false";
                copied = offsetOf(token) + token.text.size();
            }
            key = {};
        }
        return true;
    });
    if (copied == 0) return std::nullopt;
    out.append(data.substr(copied));
    return out;
}

} // namespace

Result<int> fixInlineImages(PdfDocument& doc, ContentFactsCache& facts) {
    try {
        int rewritten = 0;
        for (Object& object : doc.allObjects()) {
            bool owner = object.isStream() ? isFormXObject(object)
                                           : object.isDictionary() &&
                                                 object.getKey("/Type").isNameAndEquals("/Page");
            if (!owner)
                continue;
            for (Object& stream : contentStreams(object)) {
                // Only a stream whose facts show an inline image is decoded again.
                ContentFacts known = contentFacts(doc, facts, stream);
                if (known.decodeError || !known.inlineImage)
                    continue;
                auto data = doc.decodeStream(stream);
                if (!data)
                    continue;
                std::optional<std::string> out = withoutInterpolation(*data);
                if (!out)
                    continue;
                if (auto replaced = doc.replaceStreamData(stream, *out); !replaced)
                    return std::unexpected(replaced.error());
                ++rewritten;
            }
        }
        return rewritten;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace nuvra::fixer
