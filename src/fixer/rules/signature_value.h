#pragma once
// The value of a digital signature (the Contents string of a signature dictionary) read as a
// CMS / PKCS#7 SignedData: how many signers it has and whether it carries their certificates.

#include <cstddef>
#include <optional>
#include <string_view>

namespace nuvra::fixer::rules {

// Whether a signature dictionary whose SubFilter is `subFilter` holds a CMS / PKCS#7 SignedData
// in its Contents (adbe.pkcs7.detached, adbe.pkcs7.sha1, ETSI.CAdES.detached). adbe.x509.rsa_sha1
// holds a bare PKCS#1 signature, and ETSI.RFC3161 a time-stamp token: neither is judged here.
bool holdsSignedData(std::string_view subFilter);

// The length, header included, of the BER element that starts `bytes`; nothing when its header is
// malformed or it runs past the end. An indefinite length is followed through the nested elements
// to its end-of-contents marker. Writers reserve room in Contents and pad the value with zeros:
// this is where the value ends.
std::optional<std::size_t> berElementLength(std::string_view bytes);

struct SignedDataSummary {
    // A SignedData could be read: a SEQUENCE that ends within the string, holding a ContentInfo
    // of type signedData. When false, the other two members say nothing.
    bool readable = false;
    // The number of SignerInfo entries.
    int signers = 0;
    // Every signer's own certificate is among the value's certificates (matched by issuer and
    // serial number, or by subject key identifier when the signer is named that way). A signer
    // the reader cannot name (an algorithm it does not know) counts as having its certificate
    // when the value carries any, so that such a value is not reported on a guess. True when
    // there is no signer.
    bool signerCertificates = false;
};

// Reads `contents` (the raw bytes of the Contents string, padding included). Never reads past
// `contents`; values longer than 64 MiB are not read (readable stays false).
SignedDataSummary readSignedData(std::string_view contents);

namespace detail {
// The system's reader behind readSignedData (GnuTLS, on Windows CryptoAPI). `element` is one
// whole BER element starting with a SEQUENCE tag, padding cut off, at most 64 MiB long.
SignedDataSummary readSignedDataElement(std::string_view element);
} // namespace detail

} // namespace nuvra::fixer::rules
