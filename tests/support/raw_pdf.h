#pragma once
// Hand-written PDFs with chosen object numbers, for fixtures that the library would not produce
// itself (references to missing objects, odd value kinds, deep or looping page trees).

#include <map>
#include <cstddef>
#include <string>

namespace nuvra::testing {

// A complete file: header, the numbered objects ("<< ... >>" bodies, generation 0), a
// cross-reference table (numbers without a body are free) and a trailer holding /Size and
// `trailerEntries` (e.g. "/Root 1 0 R").
std::string rawPdf(const std::map<int, std::string>& objects,
                   const std::string& trailerEntries = "/Root 1 0 R");

// A stream object body: `dictEntries` inside << >> plus the right /Length, then the data.
std::string rawStream(const std::string& dictEntries, const std::string& data);

// `size` zero bytes deflated (about 1,000 : 1): the stuff of compression bombs, made without
// holding the decoded bytes.
std::string deflatedZeros(size_t size);
// `prefix` followed by `unit` repeated to `size` bytes, deflated the same way.
std::string deflatedRepeat(const std::string& prefix, const std::string& unit, size_t size);

// A file whose cross-reference section is a stream (/W [1 4 2], numbered one above the highest
// object): `objects` are written as in rawPdf, and `compressed` maps the number of each object
// kept in an object stream to that stream's number and its index there. `xrefData`, when given,
// is written as the stream's data instead of the rows (with /Filter in `trailerEntries`).
std::string rawPdfWithXrefStream(const std::map<int, std::string>& objects,
                                 const std::map<int, std::pair<int, int>>& compressed,
                                 const std::string& trailerEntries = "/Root 1 0 R",
                                 const std::string& xrefData = "");

} // namespace nuvra::testing
