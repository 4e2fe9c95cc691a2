#include "fixer/annotations/annotations.h"

#include <exception>
#include <map>

#include <qpdf/QPDFObjGen.hh>

#include "fixer/annotations/appearance.h"
#include "fixer/annotations/kinds.h"
#include "fixer/conformance/forbidden_objects.h"
#include "fixer/forms/flatten.h"
#include "fixer/log/logger.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/interactive_rules.h"

namespace nuvra::fixer {
namespace {


// Walks one page tree. Intermediate nodes reached again through another reference are not walked
// a second time when the earlier walk succeeded and the new depth cannot exceed the limit: the
// repairs are idempotent, and re-walking shared subtrees would take exponential time on a tree
// whose nodes list the same kid several times.
class PageTreeWalker {
public:
    PageTreeWalker(PdfDocument& doc, int64_t maxDepth, const forms::FormContext& form)
        : m_doc(doc), m_maxDepth(maxDepth), m_form(form) {}

    // On success `height` receives the depth of the deepest node below `node` (0 for a leaf).
    Status walk(Object node, int64_t depth, int64_t& height) {
        height = 0;
        if (depth > m_maxDepth)
            return fail(format("page tree too deep (possible infinite recursion loop, max %lld)",
                               static_cast<long long>(m_maxDepth)));
        std::string type;
        if (!directName(node, "/Type", type))
            return {};
        if (type == "Page") {
            if (auto r = cleanupPageAnnotations(m_doc, node, m_form); !r)
                warn("Error cleaning annotations on a page: %s", r.error().message().c_str());
            ensureTransparencyGroup(m_doc, node);
            return {};
        }
        if (type != "Pages")
            return {};

        bool shared = node.isIndirect();
        if (shared) {
            auto done = m_walked.find(node.getObjGen());
            if (done != m_walked.end() && depth + done->second <= m_maxDepth) {
                height = done->second;
                return {};
            }
        }
        if (node.hasKey("/Kids")) {
            auto kids = resolveArray(node.getKey("/Kids"));
            if (!kids)
                return std::unexpected(kids.error());
            int count = kids->isArray() ? kids->getArrayNItems() : 0;
            for (int i = 0; i < count; ++i) {
                auto kid = resolveDictionary(kids->getArrayItem(i));
                if (!kid || kid->isNull())
                    continue;
                int64_t below = 0;
                if (auto r = walk(*kid, depth + 1, below); !r)
                    return r;
                height = std::max(height, below + 1);
            }
        }
        if (shared)
            m_walked[node.getObjGen()] = height;
        return {};
    }

private:
    PdfDocument& m_doc;
    int64_t m_maxDepth;
    const forms::FormContext& m_form;
    std::map<QPDFObjGen, int64_t> m_walked; // intermediate node -> height of its subtree
};

// Decides whether one Annots element stays; repairs the ones that do in place.
bool keepAnnotation(PdfDocument& doc, Object element, const forms::FormContext& form) {
    auto annot = resolveDictionary(element);
    if (!annot || annot->isNull())
        return false;
    if (!annot->hasKey("/Subtype"))
        return false;
    auto subtype = resolveName(annot->getKey("/Subtype"));
    if (!subtype || subtype->empty())
        return false;
    if (std::string reason = annotations::removalReason(doc, *annot, *subtype); !reason.empty()) {
        if (*subtype != "Widget")
            info("Removed %s annotation (%s)", subtype->c_str(), reason.c_str());
        return false;
    }

    Object flags = annot->getKey("/F");
    int64_t old = (!flags.isIndirect() && flags.isInteger()) ? flags.getIntValue() : 0;
    int64_t repaired = repairedAnnotationFlags(old);
    // A note's icon keeps its size and direction whatever the zoom and page rotation, as readers
    // draw it and as archival validators expect.
    if (*subtype == "Text")
        repaired |= rules::kAnnotNoZoom | rules::kAnnotNoRotate;
    annot->replaceKey("/F", Object::newInteger(repaired));

    if (annot->hasKey("/AP")) {
        auto appearance = resolveDictionary(annot->getKey("/AP"));
        if (appearance && appearance->isDictionary()) {
            // Only the normal appearance is allowed; rollover and down appearances go.
            appearance->removeKey("/R");
            appearance->removeKey("/D");
        }
    }
    if (auto drawn = annotations::ensureNormalAppearance(doc, *annot, *subtype); !drawn)
        warn("Annotation %s left without appearance: %s", subtype->c_str(),
             drawn.error().message().c_str());
    if (annot->getKey("/AP").isDictionary())
        forms::lendFormResources(annot->getKey("/AP").getKey("/N"), form);
    return true;
}

} // namespace

int64_t repairedAnnotationFlags(int64_t oldFlags) {
    return (oldFlags | rules::kAnnotPrint) & ~rules::kAnnotHidingFlags;
}

Status cleanupPageAnnotations(PdfDocument& doc, Object page) {
    return cleanupPageAnnotations(doc, page, forms::FormContext{});
}

Status cleanupPageAnnotations(PdfDocument& doc, Object page, const forms::FormContext& form) {
    try {
        if (!page.hasKey("/Annots"))
            return {};
        // Form fields are drawn into the page before their widgets go.
        if (auto drawn = forms::flattenWidgets(doc, page, form); !drawn)
            warn("Form fields of a page not drawn: %s", drawn.error().message().c_str());
        auto annots = resolveArray(page.getKey("/Annots"));
        if (!annots)
            return std::unexpected(annots.error());

        Object kept = Object::newArray();
        int count = annots->isArray() ? annots->getArrayNItems() : 0;
        for (int i = 0; i < count; ++i) {
            Object element = annots->getArrayItem(i);
            bool keep = false;
            try {
                keep = keepAnnotation(doc, element, form);
            } catch (const std::exception &) {
                keep = false; // an annotation the library cannot read is dropped like a bad one
            }
            if (keep)
                kept.appendItem(element);
        }
        if (kept.getArrayNItems() > 0)
            page.replaceKey("/Annots", kept);
        else
            page.removeKey("/Annots");
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void ensureTransparencyGroup(PdfDocument &, Object page) {
    try {
        if (page.hasKey("/Group"))
            return;
        Object group = Object::newDictionary();
        group.replaceKey("/Type", Object::newName("/Group"));
        group.replaceKey("/S", Object::newName("/Transparency"));
        group.replaceKey("/CS", Object::newName("/DeviceRGB"));
        group.replaceKey("/I", Object::newBool(true));
        page.replaceKey("/Group", group);
    } catch (const std::exception &) {
    }
}

Status traversePages(PdfDocument& doc, Object node, int64_t depth, int64_t maxDepth) {
    return traversePages(doc, node, depth, maxDepth, forms::FormContext{});
}

Status traversePages(PdfDocument& doc, Object node, int64_t depth, int64_t maxDepth,
                     const forms::FormContext& form) {
    PageTreeWalker walker(doc, maxDepth, form);
    int64_t height = 0;
    try {
        return walker.walk(node, depth, height);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status processPages(PdfDocument& doc, Object catalog, int64_t maxDepth) {
    return processPages(doc, catalog, maxDepth, forms::FormContext{});
}

Status processPages(PdfDocument& doc, Object catalog, int64_t maxDepth,
                    const forms::FormContext& form) {
    try {
        if (!catalog.hasKey("/Pages"))
            return fail("Pages dictionary not found");
        auto root = resolveDictionary(catalog.getKey("/Pages"));
        if (!root)
            return fail("unable to dereference Pages", root.error());
        return traversePages(doc, *root, 0, maxDepth, form);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status processAnnotations(PdfDocument& doc, const ConversionOptions& options, ConversionRun&) {
    info("Cleaning up annotations and transparencies...");
    auto catalog = doc.catalog();
    if (!catalog)
        return fail("unable to get Catalog", catalog.error());
    // What the form lends its fields is read before the form goes: the fields are drawn into
    // their pages during the walk.
    forms::FormContext form = forms::readFormContext(*catalog);
    try {
        // The form's field tree, XFA and NeedAppearances go with it; the objects stay unused.
        if (catalog->hasKey("/AcroForm"))
            catalog->removeKey("/AcroForm");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (auto r = processPages(doc, *catalog, options.MaxDepth, form); !r)
        return r;
    actions::removeForbiddenObjects(doc);
    return {};
}

} // namespace nuvra::fixer
