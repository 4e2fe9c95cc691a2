#include "fixer/images/inline_images.h"

#include <exception>
#include <string>
#include <vector>

#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/Pl_String.hh>

#include "fixer/content/facts.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace {

// Passes every token through, except a `true` after /I or /Interpolate inside an inline image
// dictionary (between BI and ID), which becomes `false`.
class InterpolationOff : public QPDFObjectHandle::TokenFilter {
public:
    void handleToken(QPDFTokenizer::Token const& token) override {
        auto type = token.getType();
        if (type == QPDFTokenizer::tt_word && token.getValue() == "BI") {
            m_inDictionary = true;
            m_key.clear();
        } else if (type == QPDFTokenizer::tt_word && token.getValue() == "ID") {
            m_inDictionary = false;
        } else if (m_inDictionary && type == QPDFTokenizer::tt_name) {
            m_key = token.getValue();
        } else if (m_inDictionary && type == QPDFTokenizer::tt_bool && token.getValue() == "true" &&
                   (m_key == "/I" || m_key == "/Interpolate")) {
            write("false");
            m_changed = true;
            return;
        } else if (type != QPDFTokenizer::tt_space && type != QPDFTokenizer::tt_comment) {
            m_key.clear();
        }
        writeToken(token);
    }
    bool changed() const { return m_changed; }

private:
    bool m_inDictionary = false;
    bool m_changed = false;
    std::string m_key;
};

// The content streams of a page (its Contents) or the stream itself for a form XObject.
std::vector<Object> contentStreams(Object object) {
    std::vector<Object> out;
    if (object.isStream()) {
        out.push_back(object);
        return out;
    }
    Object contents = object.getKey("/Contents");
    if (contents.isStream())
        out.push_back(contents);
    else if (contents.isArray())
        for (int i = 0, n = contents.getArrayNItems(); i < n; ++i)
            if (contents.getArrayItem(i).isStream())
                out.push_back(contents.getArrayItem(i));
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
                std::string out;
                InterpolationOff filter;
                Pl_String sink("inline images", nullptr, out);
                Pl_QPDFTokenizer tokenizer("inline images", &filter, &sink);
                tokenizer.write(reinterpret_cast<const unsigned char *>(data->data()),
                                data->size());
                tokenizer.finish();
                if (!filter.changed())
                    continue;
                if (auto replaced = doc.replaceStreamData(stream, out); !replaced)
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
