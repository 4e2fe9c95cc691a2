#include "fixer/checks/integrity.h"

#include <set>

namespace nuvra::fixer {
namespace {

std::string describe(Object ref) {
    return format("object %d %d", ref.getObjectID(), ref.getGeneration());
}

class IntegrityWalk {
public:
    IntegrityWalk(PdfDocument& doc, long long maxDepth) : m_doc(doc), m_maxDepth(maxDepth) {}

    Status node(Object node, long long depth) {
        if (m_doc.isUnreadableReference(node))
            return fail(format("page tree damaged: %s cannot be read", describe(node).c_str()));
        if (!node.isDictionary()) return {}; // nothing a reader could show either
        // Too deep a tree is refused later, with the annotation stage's walk; a node that is
        // its own ancestor adds no page of its own.
        if (depth > m_maxDepth) return {};
        if (node.isIndirect() && m_ancestors.contains(node.getObjGen())) return {};
        Object kids = node.getKey("/Kids");
        if (m_doc.isUnreadableReference(kids))
            return fail(format("page tree damaged: the Kids of %s cannot be read",
                               describe(node).c_str()));
        if (!kids.isArray()) return page(node);
        if (node.isIndirect()) m_ancestors.insert(node.getObjGen());
        Status result;
        for (auto& kid : kids.aitems()) {
            result = this->node(kid, depth + 1);
            if (!result) break;
        }
        if (node.isIndirect()) m_ancestors.erase(node.getObjGen());
        return result;
    }

private:
    Status page(Object page) {
        ++m_pages;
        // Resources are inherited from the nearest node above that has them.
        Object holder = page;
        Object resources = page.getKey("/Resources");
        for (int up = 0; resources.isNull() && up < m_maxDepth; ++up) {
            if (m_doc.isUnreadableReference(resources)) break;
            holder = holder.getKey("/Parent");
            if (!holder.isDictionary()) break;
            resources = holder.getKey("/Resources");
        }
        if (m_doc.isUnreadableReference(resources))
            return fail(format("page %d damaged: its resources (%s) cannot be read", m_pages,
                               describe(resources).c_str()));
        if (!resources.isDictionary()) return {};
        Object fonts = resources.getKey("/Font");
        if (m_doc.isUnreadableReference(fonts))
            return fail(format("page %d damaged: its font list (%s) cannot be read", m_pages,
                               describe(fonts).c_str()));
        if (!fonts.isDictionary()) return {};
        // The map form keeps entries whose value reads as null; the key list skips them.
        for (auto& [name, font] : fonts.getDictAsMap()) {
            if (m_doc.isUnreadableReference(font))
                return fail(format("page %d damaged: font %s (%s) cannot be read", m_pages,
                                   name.c_str(), describe(font).c_str()));
        }
        return {};
    }

    PdfDocument& m_doc;
    const long long m_maxDepth;
    std::set<QPDFObjGen> m_ancestors;
    int m_pages = 0;
};

} // namespace

Status checkDocumentIntegrity(PdfDocument& doc, long long maxDepth) {
    try {
        auto root = doc.catalog();
        if (!root) return {}; // the pre-flight checks report a missing catalog
        Object pages = root->getKey("/Pages");
        if (doc.isUnreadableReference(pages))
            return fail(format("page tree damaged: its root (%s) cannot be read",
                               describe(pages).c_str()));
        return IntegrityWalk(doc, maxDepth).node(pages, 0);
    } catch (const std::exception& e) {
        return fail(std::string("damaged document: ") + e.what());
    }
}

} // namespace nuvra::fixer
