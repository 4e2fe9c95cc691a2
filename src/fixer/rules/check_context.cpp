/*
 * Does the walks and readings that several families need once, on first demand, and keeps each
 * result in an optional member for later calls. The object list feeds the nested walk, and the
 * page list also fills the page numbers. Content a family has decoded waits in a bounded store,
 * from which the font usage reader takes it until fontUsage() ends that phase. finishSyntaxScan
 * joins the byte scan and puts its findings at the place marked earlier.
 */
#include "fixer/rules/check_context.h"

#include <exception>
#include <set>
#include <string>

namespace nuvra::fixer::rules {
namespace {

constexpr int kMaxTreeDepth = 100;
// At most this many decoded bytes of content are kept for the reading of the font usage.
constexpr std::size_t kMaxKeptContentBytes = 32u << 20;
// Direct values nested deeper than this are not walked.
constexpr int kMaxNesting = 64;

// Appends the leaves below `node` in tree order. A dictionary without a /Kids array counts as a
// page whatever its /Type says. Direct nodes have no identity to put in `seen`, so for them the
// depth limit ends the walk.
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

// Adds a container before its contents. References are skipped, so the depth counts direct nesting
// alone.
void walkNested(Object value, std::size_t owner, bool inStream, int depth,
                std::vector<CheckContext::NestedValue>& out) {
    if (depth > kMaxNesting) return;
    // One look at the type per value: most values are numbers and names, passed over at once
    // (a font's /Widths alone holds hundreds).
    switch (value.getTypeCode()) {
    case ::ot_array:
        out.push_back({value, owner, inStream});
        for (Object& item : value.getArrayAsVector())
            if (!item.isIndirect()) walkNested(item, owner, inStream, depth + 1, out);
        return;
    case ::ot_dictionary:
    case ::ot_stream: {
        const bool stream = value.getTypeCode() == ::ot_stream;
        out.push_back({value, owner, inStream});
        Object dict = stream ? value.getDict() : value;
        // Entries of a stream's dictionary get inStream = true, while the stream itself keeps the
        // caller's value; its dictionary is not added as a value of its own.
        for (auto& [key, item] : dict.ditems())
            if (!item.isIndirect()) walkNested(item, owner, inStream || stream, depth + 1, out);
        return;
    }
    default:
        return;
    }
}

} // namespace

const std::vector<CheckContext::NestedValue>& CheckContext::nestedValues() {
    if (!m_nested) {
        m_nested.emplace();
        const std::vector<Object>& all = objects();
        for (std::size_t i = 0; i < all.size(); ++i) {
            try {
                walkNested(all[i], i, false, 0, *m_nested);
            } catch (const std::exception&) {
                // A damaged object: what was walked of it stays, the others are walked.
            }
        }
    }
    return *m_nested;
}

void CheckContext::finishSyntaxScan(Findings& findings) {
    if (!m_syntaxScan || !m_findingsBeforeScan) return;
    // Looks up a length the scan knows only by object number. An object that is no integer, or
    // that throws when read, gives no value.
    IndirectLength fromDocument = [this](int number) -> std::optional<std::int64_t> {
        try {
            Object value = m_doc.objectByNumber(number);
            if (value.isInteger()) return value.getIntValue();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    // Collected apart so that insertAt can place them together at the mark. The reset below makes
    // a second call return at the first test.
    Findings scanned(m_level);
    m_syntaxScan->finish(fromDocument, scanned);
    m_syntaxScan.reset();
    findings.insertAt(*m_findingsBeforeScan, scanned);
}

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
    // Called for its side effect: it fills m_pageNumbers on first use.
    pages();
    if (!page.isIndirect()) return 0;
    auto found = m_pageNumbers.find(page.getObjGen());
    return found == m_pageNumbers.end() ? 0 : found->second;
}

FontUsageCollector& CheckContext::usageCollector() {
    if (!m_usageCollector) {
        // Each kept stream is handed over once; a form drawn again is decoded again.
        m_usageCollector = std::make_unique<FontUsageCollector>(
            m_doc, [this](Object stream) -> std::optional<std::string> {
                if (!stream.isIndirect()) return std::nullopt;
                auto found = m_decodedContent.find(stream.getObjGen());
                if (found == m_decodedContent.end()) return std::nullopt;
                std::string data = std::move(found->second);
                m_decodedContent.erase(found);
                return data;
            });
    }
    return *m_usageCollector;
}

std::unique_ptr<FontUsageCollector::PageText> CheckContext::pageTextReader(const Object& page) {
    if (m_fontUsage) return nullptr;
    return usageCollector().readPage(page);
}

const FontUsage& CheckContext::fontUsage() {
    if (!m_fontUsage) {
        m_fontUsage = usageCollector().finish();
        m_usageCollector.reset();
        m_decodedContent.clear();
        m_decodedContentBytes = kMaxKeptContentBytes; // nothing more is kept
    }
    return *m_fontUsage;
}

void CheckContext::keepDecodedContent(const Object& stream, std::string data) {
    Object handle = stream;
    // The count never passes the limit, so the subtraction cannot wrap. With 30 MiB counted, 2 MiB
    // are left and a 3 MiB stream is not kept. Handing a stream over does not lower the count, so
    // the limit covers all data kept over time.
    if (!handle.isIndirect() || data.size() > kMaxKeptContentBytes - m_decodedContentBytes) return;
    m_decodedContentBytes += data.size();
    m_decodedContent.emplace(handle.getObjGen(), std::move(data));
}

} // namespace nuvra::fixer::rules
