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
                   const std::string &trailerEntries = "/Root 1 0 R");

// A stream object body: `dictEntries` inside << >> plus the right /Length, then the data.
std::string rawStream(const std::string& dictEntries, const std::string& data);

// `size` zero bytes deflated (about 1,000 : 1): the stuff of compression bombs, made without
// holding the decoded bytes.
std::string deflatedZeros(size_t size);

} // namespace nuvra::testing
