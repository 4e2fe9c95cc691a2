#pragma once
// The XMP namespaces of the PDF/A identification and extension schemas and of the schemas the
// engine writes: one spelling for the packet the metadata stage writes and the check that reads
// packets.

namespace nuvra::fixer::rules {

inline constexpr const char* kXmpNsRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kXmpNsXml = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXmpNsPdfaId = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* kXmpNsPdfuaId = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr const char* kXmpNsPdfaExtension = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr const char* kXmpNsPdfaSchema = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr const char* kXmpNsPdfaProperty = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr const char* kXmpNsPdfaType = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr const char* kXmpNsPdfaField = "http://www.aiim.org/pdfa/ns/field#";
inline constexpr const char* kXmpNsDc = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kXmpNsXmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kXmpNsPdf = "http://ns.adobe.com/pdf/1.3/";

} // namespace nuvra::fixer::rules
