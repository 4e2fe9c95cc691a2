#include "fixer/accessibility/accessibility.h"

#include <map>

#include "fixer/content/lines.h"
#include "fixer/pdf/objects.h"

namespace nuvra::fixer {
namespace {

enum class LineClass { Ordinary, Opening, Closing, SaveRestore };

// Classifies a content line by its text without surrounding white space.
LineClass classify(std::string_view trimmed) {
    if (trimmed.ends_with("BDC") || trimmed.ends_with("BMC")) return LineClass::Opening;
    if (trimmed == "EMC" || trimmed.ends_with(" EMC")) return LineClass::Closing;
    if (trimmed == "q" || trimmed == "Q") return LineClass::SaveRestore;
    return LineClass::Ordinary;
}

// One walk over the structure tree. A subtree that sits under an indirect object and was walked
// to the end without error at some depth is not walked again at the same or a smaller depth:
// its Alt entries are set and nothing in it can exceed the limit there. This keeps trees that
// share elements many times over (a DAG that fans out at every level) linear instead of
// exponential, while cycles still run into the depth limit exactly as without the memo.
class StructureWalk {
public:
    explicit StructureWalk(int64_t maxDepth) : m_maxDepth(maxDepth) {}

    Status visit(Object value, int64_t depth) {
        if (depth > m_maxDepth)
            return fail(
                format("structure tree too deep (possible infinite recursion loop, max %lld)",
                       static_cast<long long>(m_maxDepth)));
        try {
            bool indirect = value.isIndirect();
            QPDFObjGen id;
            if (indirect) {
                id = value.getObjGen();
                auto seen = m_completed.find(id);
                if (seen != m_completed.end() && seen->second >= depth) return {};
            }
            if (auto r = visitResolved(value, depth); !r) return r;
            if (indirect) {
                auto [it, inserted] = m_completed.emplace(id, depth);
                if (!inserted && it->second < depth) it->second = depth;
            }
            return {};
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }

private:
    Status visitResolved(Object value, int64_t depth) {
        // A reference to a missing object resolves to null: nothing to do.
        if (value.isNull()) return {};
        if (value.isArray()) {
            int n = value.getArrayNItems();
            for (int i = 0; i < n; ++i)
                if (auto r = visit(value.getArrayItem(i), depth + 1); !r) return r;
            return {};
        }
        if (value.isDictionary()) {
            if (isFigureWithoutAlt(value)) value.replaceKey("/Alt", Object::newString("Image"));
            if (value.hasKey("/K")) return visit(value.getKey("/K"), depth + 1);
        }
        // Marked-content numbers, streams and names are left alone.
        return {};
    }

    // Only the structure type Figure itself; role-mapped custom types are not followed.
    static bool isFigureWithoutAlt(Object element) {
        if (!element.hasKey("/S") || element.hasKey("/Alt")) return false;
        Object type = element.getKey("/S");
        return type.isName() && type.getName() == "/Figure";
    }

    int64_t m_maxDepth;
    std::map<QPDFObjGen, int64_t> m_completed;
};

// The page's decoded content (streams of an array joined, each followed by a line feed), or
// an empty text when there is nothing to rewrite.
Result<std::string> pageContent(PdfDocument& doc, Object page) {
    try {
        Object contents = page.getKey("/Contents");
        if (contents.isStream()) return doc.decodeStream(contents);
        std::string joined;
        if (!contents.isArray()) return joined;
        for (Object& element : contentStreams(page)) {
            // The joined content is held by the same limit as one stream.
            const std::size_t limit = PdfDocument::kMaxDecodedStreamBytes;
            auto decoded = doc.decodeStream(element, limit - std::min(joined.size(), limit));
            if (!decoded) return std::unexpected(decoded.error());
            joined += *decoded;
            joined += '\n';
        }
        return joined;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace

Status traverseK(PdfDocument&, Object value, int64_t depth, int64_t maxDepth) {
    StructureWalk walk(maxDepth);
    return walk.visit(value, depth);
}

Status fixAltText(PdfDocument& doc, int64_t maxDepth) {
    auto catalog = doc.catalog();
    if (!catalog) return std::unexpected(catalog.error());
    try {
        if (!catalog->hasKey("/StructTreeRoot")) return {};
        auto root = resolveDictionary(catalog->getKey("/StructTreeRoot"));
        if (!root) return std::unexpected(root.error());
        if (root->isNull() || !root->hasKey("/K")) return {};
        return traverseK(doc, root->getKey("/K"), 0, maxDepth);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::string wrapUntaggedInArtifact(std::string_view content) {
    std::string out;
    out.reserve(content.size() + content.size() / 8 + 32);

    int64_t depth = 0;
    // The pending lines are always consecutive lines of `content`, so the run is kept as a
    // byte range: from the start of its first line to the end of its last (line feed excluded).
    const char* runBegin = nullptr;
    const char* runEnd = nullptr;
    bool runHasContent = false;

    auto flush = [&] {
        if (!runBegin) return;
        bool wrap = depth == 0 && runHasContent;
        if (wrap) out += "/Artifact BMC\n";
        out.append(runBegin, runEnd);
        out += '\n';
        if (wrap) out += "EMC\n";
        runBegin = runEnd = nullptr;
        runHasContent = false;
    };

    forEachLine(content, [&](std::string_view line) {
        std::string_view trimmed = trimWhiteSpace(line);
        LineClass kind = classify(trimmed);
        if (kind == LineClass::Ordinary) {
            if (!runBegin) runBegin = line.data();
            runEnd = line.data() + line.size();
            // Blank and comment lines alone do not make a run worth marking.
            if (!trimmed.empty() && trimmed.front() != '%') runHasContent = true;
            return true;
        }
        flush();
        if (kind == LineClass::Closing && depth > 0) --depth;
        out += line;
        out += '\n';
        if (kind == LineClass::Opening) ++depth;
        return true;
    });
    flush();

    if (!content.ends_with('\n') && out.ends_with('\n')) out.pop_back();
    return out;
}

Status updatePageContent(PdfDocument& doc, Object page, std::string_view content) {
    auto stream = doc.newFlateStream(content);
    if (!stream) return std::unexpected(stream.error());
    try {
        page.replaceKey("/Contents", *stream);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

Status fixArtifacts(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run) {
    auto count = doc.pageCount();
    if (!count) return std::unexpected(count.error());
    if (auto r = fixAltText(doc, options.MaxDepth); !r) return r;
    if (!run.skiaGenerated) return {};

    for (int i = 1; i <= *count; ++i) {
        auto page = doc.page(i);
        if (!page) return std::unexpected(page.error());
        bool hasContents = false;
        try {
            hasContents = page->hasKey("/Contents");
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (!hasContents) continue;
        auto content = pageContent(doc, *page);
        if (!content) return std::unexpected(content.error());
        if (content->empty()) continue;
        std::string wrapped = wrapUntaggedInArtifact(*content);
        if (wrapped == *content) continue;
        if (auto r = updatePageContent(doc, *page, wrapped); !r) return r;
    }
    return {};
}

} // namespace nuvra::fixer
