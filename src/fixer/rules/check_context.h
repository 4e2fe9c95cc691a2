#pragma once
// What every family of checks reads: the parsed document, the file's bytes as written, the level
// checked, and walks several families need (the object table, the pages in order), done once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixer/fonts/font_usage.h"
#include "fixer/pdf/document.h"
#include "fixer/pdf/objects.h"
#include "fixer/rules/rule.h"
#include "fixer/rules/syntax_scan.h"

namespace nuvra::fixer::rules {

class CheckContext {
public:
    // Starts the scan of the file's bytes (when there are any) beside the other checks.
    CheckContext(PdfDocument& doc, std::string_view fileBytes, Level level)
        : m_doc(doc), m_bytes(fileBytes), m_level(level) {
        if (!fileBytes.empty())
            m_syntaxScan.emplace(fileBytes, level, doc.storedObjects());
    }

    PdfDocument& doc() { return m_doc; }
    // The whole file as stored (empty when only the objects are checked).
    std::string_view bytes() const { return m_bytes; }
    Level level() const { return m_level; }

    // The scan of the file's bytes runs while the families read the objects; its findings are
    // placed where the family of the file's structure marks them, as if it had run there.
    void markSyntaxScanPlace(const Findings& findings) { m_findingsBeforeScan.emplace(findings); }
    // Waits for the scan and adds what it found at the marked place (nothing when only the
    // objects are checked, or when no place was marked).
    void finishSyntaxScan(Findings& findings);

    // Every object of the object table, read once.
    const std::vector<Object>& objects();
    // The page dictionaries in page order (page i is pages()[i - 1]); a damaged tree gives the
    // pages that could be reached.
    const std::vector<Object>& pages();
    // The 1-based page number of a page dictionary, 0 when `page` is none of the pages.
    int pageNumber(const Object& page);
    // The character codes each font shows, read from all content once for the font and text
    // checks.
    const FontUsage& fontUsage();
    // Keeps the decoded data of a content stream that a family has read, for the reading of the
    // font usage, while the data kept stays under a bound; what is not kept is decoded again.
    void keepDecodedContent(const Object& stream, std::string data);
    // A reader of the text of `page` for a family that scans the page's content anyway, so that
    // the font usage needs no reading of its own; null once the usage is read, or when the
    // page's content is not one stream.
    std::unique_ptr<FontUsageCollector::PageText> pageTextReader(const Object& page);

    // A value met while walking every object of the table into its direct values: an array, a
    // dictionary or a stream (the object itself included), the index in objects() of the object
    // that holds it, and whether it lies in a stream's dictionary. Values that are references
    // are not followed: they are objects of the table, walked on their own.
    struct NestedValue {
        Object value;
        std::size_t owner;
        bool inStream;
    };
    // Every such value, in the order of a depth-first walk of each object; the families that
    // look at every dictionary or array share this one walk.
    const std::vector<NestedValue>& nestedValues();

private:
    PdfDocument& m_doc;
    std::string_view m_bytes;
    Level m_level;
    std::optional<std::vector<Object>> m_objects;
    std::optional<std::vector<Object>> m_pages;
    std::map<QPDFObjGen, int> m_pageNumbers;
    FontUsageCollector& usageCollector();
    std::optional<FontUsage> m_fontUsage;
    std::unique_ptr<FontUsageCollector> m_usageCollector;
    std::map<QPDFObjGen, std::string> m_decodedContent;
    std::size_t m_decodedContentBytes = 0;
    std::optional<std::vector<NestedValue>> m_nested;
    std::optional<Findings> m_findingsBeforeScan;
    // Last: destroyed first, so that the scan's thread ends before anything it might read.
    std::optional<ConcurrentSyntaxScan> m_syntaxScan;
};


// The object number of `object` when it is indirect, else 0.
inline int objectNumber(const Object& object) {
    return object.isIndirect() ? object.getObjectID() : 0;
}

} // namespace nuvra::fixer::rules
