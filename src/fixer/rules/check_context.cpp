#include "fixer/rules/check_context.h"

#include <set>

namespace nuvra::fixer::rules {
namespace {

constexpr int kMaxTreeDepth = 100;

void collectPages(Object node, int depth, std::set<QPDFObjGen>& seen, std::vector<Object>& out) {
    if (!node.isDictionary() || depth > kMaxTreeDepth) return;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return; // a loop, or shared
    Object kids = node.getKey("/Kids");
    if (!kids.isArray()) {
        out.push_back(node);
        return;
    }
    for (auto& kid : kids.aitems()) collectPages(kid, depth + 1, seen, out);
}

} // namespace

const std::vector<Object>& CheckContext::objects() {
    if (!m_objects) m_objects = m_doc.tableObjects();
    return *m_objects;
}

const std::vector<Object>& CheckContext::pages() {
    if (!m_pages) {
        m_pages.emplace();
        if (auto root = m_doc.catalog()) {
            std::set<QPDFObjGen> seen;
            collectPages(root->getKey("/Pages"), 0, seen, *m_pages);
        }
        for (std::size_t i = 0; i < m_pages->size(); ++i)
            if ((*m_pages)[i].isIndirect())
                m_pageNumbers.emplace((*m_pages)[i].getObjGen(), static_cast<int>(i + 1));
    }
    return *m_pages;
}

int CheckContext::pageNumber(const Object& page) {
    pages();
    if (!page.isIndirect()) return 0;
    auto found = m_pageNumbers.find(page.getObjGen());
    return found == m_pageNumbers.end() ? 0 : found->second;
}

const FontUsage& CheckContext::fontUsage() {
    if (!m_fontUsage) m_fontUsage = collectFontUsage(m_doc);
    return *m_fontUsage;
}

} // namespace nuvra::fixer::rules
