/*
 * Builds the XMP packet as text, line by line. The generateXMP overloads form a chain: the first
 * supplies the current date, the second puts a date into otherwise empty facts, and the third
 * writes the packet. Titles, names and other free text pass through escapeXML, which repairs the
 * encoding before it escapes markup, while dates and fixed names go in as they are.
 */
#include "fixer/metadata/xmp.h"

#include <cstdio>
#include <cstdlib>

#include "fixer/rules/xmp_schemas.h"
#include "platform/clock.h"

namespace nuvra::fixer {
namespace {

using rules::kXmpNsDc;
using rules::kXmpNsPdf;
using rules::kXmpNsPdfaExtension;
using rules::kXmpNsPdfaId;
using rules::kXmpNsPdfaProperty;
using rules::kXmpNsPdfaSchema;
using rules::kXmpNsPdfuaId;
using rules::kXmpNsRdf;
using rules::kXmpNsXmp;

constexpr const char *kCreatorTool = "Lumenara srl - PDF/A-2 Fixer";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text. Otherwise the "&" inside a new "&amp;" would be
    // found again and the loop would never end. An empty search text is not allowed for the same
    // reason.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Keeps only what XML 1.0 accepts as character data: C0 controls other than tab, line feed and
// carriage return are dropped, and bytes that are not well-formed UTF-8 become U+FFFD. A title
// taken from an odd file name must never make the packet unreadable.
std::string xmlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. Continuation bytes (0x80 to 0xBF) and the leads
        // 0xC0 and 0xC1, which could only start overlong forms, get 0. Bytes from 0xF5 up fall
        // into the 3 branch here, so the next check must reset them to 0.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c >= 0xF5)
            len = 0;
        // The length test comes first and stops the loop below from reading past the end when the
        // text is cut off inside a character.
        bool valid = len > 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && len == 3) {
            // For example, E0 80 AF would be an overlong "/", and ED A0 80 would be the surrogate
            // U+D800.
            unsigned char c1 = bytes[i + 1];
            // No overlong forms, no surrogates, no U+FFFE / U+FFFF.
            valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0) &&
                    !(c == 0xEF && c1 == 0xBF && bytes[i + 2] >= 0xBE);
        }
        // A second byte below 0x90 after F0 would be an overlong form of a character under
        // U+10000; one from 0x90 up after F4 would lie beyond U+10FFFF.
        if (valid && len == 4) {
            unsigned char c1 = bytes[i + 1];
            valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (valid) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character after a broken lead survives: C3 41
            // gives U+FFFD and then "A". A cut-off E2 82 at the end gives two U+FFFD.
            ++i;
        }
    }
    return out;
}

} // namespace

std::string escapeXML(const std::string& text) {
    std::string out = xmlCharacters(text);
    replaceAll(out, "&", "&amp;");
    replaceAll(out, "<", "&lt;");
    replaceAll(out, ">", "&gt;");
    replaceAll(out, "\"", "&quot;");
    replaceAll(out, "'", "&apos;");
    return out;
}

std::string formatXmpDate(const std::tm& local, long utcOffsetSeconds) {
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string out = date;
    if (utcOffsetSeconds == 0)
        return out + "Z";
    // The sign is written separately, so the division works on the absolute value: -12600 seconds
    // gives 210 minutes and "-03:30". Seconds left over within a minute are dropped.
    long minutes = std::labs(utcOffsetSeconds) / 60;
    char zone[64];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", utcOffsetSeconds < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return out + zone;
}

std::string currentXmpDate() {
    std::time_t now = std::time(nullptr);
    const platform::LocalTime local = platform::localTime(now);
    return formatXmpDate(local.fields, local.utcOffsetSeconds);
}

std::string generateXMP(const ConversionOptions& options) {
    return generateXMP(options, currentXmpDate());
}

// This text enters the packet without escaping and is also stored in the document information, so
// both of its parts must stay free of XML special characters.
std::string xmpProducer() { return std::string(kCreatorTool) + " (" + kXmpLibraryName + ")"; }

// With only a date given, creation, modification and metadata dates are equal, and title and
// author can come only from the options.
std::string generateXMP(const ConversionOptions& options, const std::string& date) {
    XmpDocumentFacts facts;
    facts.createDate = facts.modifyDate = facts.metadataDate = date;
    return generateXMP(options, facts);
}

std::string generateXMP(const ConversionOptions& options, const XmpDocumentFacts& facts) {
    const std::string level(1, rules::levelLetter(options.Level));
    // A non-empty option wins over the input's own value. When both are empty, the title and
    // creator elements are still written, with empty text.
    const std::string title = escapeXML(options.Title.empty() ? facts.title : options.Title);
    const std::string author = escapeXML(options.Author.empty() ? facts.author : options.Author);
    const std::string creatorTool = facts.creator.empty() ? kCreatorTool : escapeXML(facts.creator);
    const std::string ns(kXmpNsPdfuaId);

    std::string out;
    // The newline goes before each line except the first, so the packet starts directly with its
    // xpacket header and ends without a trailing newline.
    auto line = [&out](int spaces, const std::string& text) {
        if (!out.empty())
            out += '\n';
        out.append(static_cast<size_t>(spaces), ' ');
        out += text;
    };

    // The three escaped bytes are U+FEFF in UTF-8, by which a packet scanner recognises the
    // encoding.
    line(0, "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    line(0, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
    line(2, std::string("<rdf:RDF xmlns:rdf=\"") + kXmpNsRdf + "\">");
    line(4, std::string("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"") + kXmpNsPdfaId + "\">");
    line(6, "<pdfaid:part>2</pdfaid:part>");
    line(6, "<pdfaid:conformance>" + level + "</pdfaid:conformance>");
    line(4, "</rdf:Description>");
    if (options.ApplyPDFUA) {
        line(4, "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"" + ns + "\">");
        line(6, "<pdfuaid:part>1</pdfuaid:part>");
        line(4, "</rdf:Description>");
        // PDF/A accepts properties outside its predefined schemas only if the packet describes
        // them. This block declares pdfuaid:part, so it belongs with the identification above and
        // must use the same namespace and prefix.
        line(4, std::string("<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"") +
                    kXmpNsPdfaExtension + "\" xmlns:pdfaSchema=\"" + kXmpNsPdfaSchema +
                    "\" xmlns:pdfaProperty=\"" + kXmpNsPdfaProperty + "\">");
        line(6, "<pdfaExtension:schemas>");
        line(8, "<rdf:Bag>");
        line(10, "<rdf:li rdf:parseType=\"Resource\">");
        line(12, "<pdfaSchema:namespaceURI>" + ns + "</pdfaSchema:namespaceURI>");
        line(12, "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>");
        line(12, "<pdfaSchema:schema>PDF/UA ID Schema</pdfaSchema:schema>");
        line(12, "<pdfaSchema:property>");
        line(14, "<rdf:Seq>");
        line(16, "<rdf:li rdf:parseType=\"Resource\">");
        line(18, "<pdfaProperty:category>internal</pdfaProperty:category>");
        line(18, "<pdfaProperty:description>Part of PDF/UA standard</pdfaProperty:description>");
        line(18, "<pdfaProperty:name>part</pdfaProperty:name>");
        line(18, "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>");
        line(16, "</rdf:li>");
        line(14, "</rdf:Seq>");
        line(12, "</pdfaSchema:property>");
        line(10, "</rdf:li>");
        line(8, "</rdf:Bag>");
        line(6, "</pdfaExtension:schemas>");
        line(4, "</rdf:Description>");
    }
    line(4, std::string("<rdf:Description rdf:about=\"\" xmlns:dc=\"") + kXmpNsDc + "\">");
    line(6, "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                "</rdf:li></rdf:Alt></dc:title>");
    // The author text becomes a single list entry, even if it names several people.
    line(6, "<dc:creator><rdf:Seq><rdf:li>" + author + "</rdf:li></rdf:Seq></dc:creator>");
    if (!facts.subject.empty())
        line(6, "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                    escapeXML(facts.subject) + "</rdf:li></rdf:Alt></dc:description>");
    line(4, "</rdf:Description>");
    line(4, std::string("<rdf:Description rdf:about=\"\" xmlns:xmp=\"") + kXmpNsXmp + "\">");
    // The dates are inserted unescaped, so callers must pass plain date text such as formatXmpDate
    // returns.
    line(6, "<xmp:CreateDate>" + facts.createDate + "</xmp:CreateDate>");
    line(6, "<xmp:ModifyDate>" + facts.modifyDate + "</xmp:ModifyDate>");
    line(6, "<xmp:MetadataDate>" + facts.metadataDate + "</xmp:MetadataDate>");
    line(6, "<xmp:CreatorTool>" + creatorTool + "</xmp:CreatorTool>");
    line(4, "</rdf:Description>");
    line(4, std::string("<rdf:Description rdf:about=\"\" xmlns:pdf=\"") + kXmpNsPdf + "\">");
    line(6, "<pdf:Producer>" + xmpProducer() + "</pdf:Producer>");
    if (!facts.keywords.empty())
        line(6, "<pdf:Keywords>" + escapeXML(facts.keywords) + "</pdf:Keywords>");
    line(4, "</rdf:Description>");
    line(2, "</rdf:RDF>");
    line(0, "</x:xmpmeta>");
    // The "w" marks the packet as one that may be edited in place.
    line(0, "<?xpacket end=\"w\"?>");
    return out;
}

} // namespace nuvra::fixer
