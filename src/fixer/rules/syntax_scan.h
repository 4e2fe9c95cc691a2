#pragma once
// One linear pass over a PDF file's bytes as stored, reporting the syntax rules the parsed objects
// no longer show: object and stream keyword spacing, stream lengths, cross-reference keyword
// spacing, hexadecimal strings, and the limits on numbers, names and strings. Stream data is
// skipped by its Length (or by searching for `endstream` when the Length is wrong), so the pass
// costs one read of the object syntax, never of the data.

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "fixer/pdf/document.h"
#include "fixer/rules/findings.h"

namespace nuvra::fixer::rules {

// The value of an indirect Length (`objectNumber` is the object it refers to), when it can be read.
using IndirectLength = std::function<std::optional<std::int64_t>(int objectNumber)>;

// Checks a whole file: every rule above, each occurrence reported at the object it lies in.
void scanFileSyntax(std::string_view bytes, const IndirectLength& indirectLength,
                    Findings& findings);

// The scan of a whole file, run in a thread of its own beside the checks of the parsed objects
// (it costs a read of every page of the file's object syntax). The thread reads only the bytes:
// an indirect Length is read from the object's bytes at the offset the cross-reference data gives.
// The bytes must outlive this object; destroying it waits for the thread.
class ConcurrentSyntaxScan {
public:
    ConcurrentSyntaxScan(std::string_view bytes, Level level,
                         std::unordered_map<int, PdfDocument::StoredObject> stored);
    ConcurrentSyntaxScan(const ConcurrentSyntaxScan&) = delete;
    ConcurrentSyntaxScan& operator=(const ConcurrentSyntaxScan&) = delete;

    // Waits for the scan and adds what it found to `findings`, as scanFileSyntax() would have.
    // When the thread met an indirect Length it could not read from the bytes alone (an object
    // in an object stream, a damaged offset), the scan is run again here with `indirectLength`.
    void finish(const IndirectLength& indirectLength, Findings& findings);

private:
    struct Outcome {
        Findings findings;
        bool needsDocument = false; // a Length the bytes alone could not give
    };
    std::string_view m_bytes;
    std::unordered_map<int, PdfDocument::StoredObject> m_stored;
    std::future<Outcome> m_outcome;
};

// Checks the objects held in a decoded object stream (object `container`): hexadecimal strings and
// the limits on numbers, names and strings only, since they have no object or stream keywords.
void scanObjectStreamSyntax(std::string_view data, int container, Findings& findings);

} // namespace nuvra::fixer::rules
