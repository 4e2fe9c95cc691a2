#pragma once
// The XMP packet that identifies an output file as PDF/A-2 (and optionally PDF/UA-1).

#include <ctime>
#include <string>

#include "fixer/conversion_options.h"

namespace nuvra::fixer {

// What the packet says about the document besides the options: the input's document information
// decoded to UTF-8 (empty when absent) and the dates as RFC 3339 texts.
struct XmpDocumentFacts {
    std::string title;    // dc:title when the Title option is empty
    std::string author;   // dc:creator when the Author option is empty
    std::string subject;  // dc:description, written only when not empty
    std::string keywords; // pdf:Keywords, written only when not empty
    std::string creator;  // xmp:CreatorTool; empty keeps the program's own name
    std::string createDate, modifyDate, metadataDate;
};

// The packet for these options, dated now (local time). Cannot fail.
std::string generateXMP(const ConversionOptions& options);
// The same with a given date text (RFC 3339), so that the bytes can be checked exactly.
std::string generateXMP(const ConversionOptions& options, const std::string& date);
// The packet for these options and document facts.
std::string generateXMP(const ConversionOptions& options, const XmpDocumentFacts& facts);

// The Producer named in the packet; the document information carries the same text.
std::string xmpProducer();

// Replaces XML's five special characters ("&" first, so inserted entities stay single).
std::string escapeXML(const std::string& text);

// RFC 3339 date-time without fractions: 2024-05-06T07:08:09+02:00, or ...Z at offset zero.
std::string formatXmpDate(const std::tm& local, long utcOffsetSeconds);
// The current local time in that form.
std::string currentXmpDate();

// The short name of the PDF object library named in the packet's Producer.
inline constexpr const char *kXmpLibraryName = "qpdf";

} // namespace nuvra::fixer
