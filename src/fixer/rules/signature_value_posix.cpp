/*
 * Imports one binary element into a GnuTLS PKCS#7 object, counts its signers and looks for their
 * certificates among those the value carries. The certificates are parsed once up front; signers
 * are then compared with them in turn until one has no match. Library handles and buffers sit in
 * small owning types, so early returns and skipped entries release them.
 */
#include "fixer/rules/signature_value.h"

// The value read with GnuTLS.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gnutls/gnutls.h>
#include <gnutls/pkcs7.h>
#include <gnutls/x509.h>

namespace nuvra::fixer::rules {
namespace {

struct Pkcs7Free {
    void operator()(gnutls_pkcs7_t p) const { gnutls_pkcs7_deinit(p); }
};
using Pkcs7 = std::unique_ptr<std::remove_pointer_t<gnutls_pkcs7_t>, Pkcs7Free>;

struct CertificateFree {
    void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
using Certificate = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateFree>;

// The result borrows the datum's bytes and is valid only while their owner lives; a null pointer
// becomes an empty view.
std::string_view view(const gnutls_datum_t& datum) {
    return datum.data ? std::string_view(reinterpret_cast<const char*>(datum.data), datum.size)
                      : std::string_view();
}

// Bytes the library allocated for us.
class Datum {
public:
    Datum() = default;
    // A copy would hold the same pointer and free it a second time.
    Datum(const Datum&) = delete;
    Datum& operator=(const Datum&) = delete;
    ~Datum() { gnutls_free(m_datum.data); }
    gnutls_datum_t* get() { return &m_datum; }
    std::string_view view() const { return rules::view(m_datum); }

private:
    gnutls_datum_t m_datum{nullptr, 0};
};

class SignerInfo {
public:
    // Zeroed so that the destructor finds null pointers, not garbage, when the library fails
    // before filling the structure.
    SignerInfo() { std::memset(&m_info, 0, sizeof m_info); }
    SignerInfo(const SignerInfo&) = delete;
    SignerInfo& operator=(const SignerInfo&) = delete;
    ~SignerInfo() { gnutls_pkcs7_signature_info_deinit(&m_info); }
    gnutls_pkcs7_signature_info_st* get() { return &m_info; }
    const gnutls_pkcs7_signature_info_st& operator*() const { return m_info; }

private:
    gnutls_pkcs7_signature_info_st m_info;
};

// An INTEGER's content bytes without the sign padding, so that 00 8F and 8F compare equal.
std::string_view withoutLeadingZeros(std::string_view integer) {
    // The last byte stays even when it is zero, so 00 00 becomes 00 and not an empty value.
    while (integer.size() > 1 && integer.front() == '\0')
        integer.remove_prefix(1);
    return integer;
}

std::vector<Certificate> certificatesOf(gnutls_pkcs7_t pkcs7) {
    std::vector<Certificate> certificates;
    // An error comes back as a negative count, which skips the loop and leaves the list empty.
    const int count = gnutls_pkcs7_get_crt_count(pkcs7);
    for (int i = 0; i < count; ++i) {
        Datum raw;
        // Other kinds of certificate (attribute certificates) are skipped.
        if (gnutls_pkcs7_get_crt_raw2(pkcs7, static_cast<unsigned>(i), raw.get()) < 0) continue;
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) < 0) continue;
        // Owned before the import, so that a failed import still frees the handle.
        Certificate owned(crt);
        if (gnutls_x509_crt_import(crt, raw.get(), GNUTLS_X509_FMT_DER) < 0) continue;
        certificates.push_back(std::move(owned));
    }
    return certificates;
}

// Reads a value of at most 64 bytes with one of the library's (buffer, size) getters.
template <typename Getter> std::string smallField(Getter get) {
    unsigned char buffer[64];
    std::size_t size = sizeof buffer;
    // On entry size is the buffer's capacity, afterwards the value's length. A failing getter, as
    // for a value over 64 bytes, gives an empty string.
    if (get(buffer, &size) < 0 || size > sizeof buffer) return {};
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

// Whether two distinguished names are the same: the same DER bytes, or (when one was encoded
// differently) the same text.
bool sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    const auto text = [](std::string_view der) {
        gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                          static_cast<unsigned>(der.size())};
        Datum out;
        if (gnutls_x509_rdn_get2(&in, out.get(), 0) < 0) return std::string();
        return std::string(out.view());
    };
    const std::string ta = text(a);
    // Empty text means the name could not be read, so two unreadable names with different bytes do
    // not match.
    return !ta.empty() && ta == text(b);
}

// A signer that names an issuer is judged by serial number and issuer alone: a mismatch there does
// not fall back to the key identifier.
bool isSignersCertificate(const gnutls_pkcs7_signature_info_st& signer, gnutls_x509_crt_t crt) {
    if (signer.issuer_dn.size > 0) {
        const std::string serial = smallField([&](void* out, std::size_t* size) {
            return gnutls_x509_crt_get_serial(crt, out, size);
        });
        if (withoutLeadingZeros(serial) != withoutLeadingZeros(view(signer.signer_serial)))
            return false;
        Datum issuer;
        return gnutls_x509_crt_get_raw_issuer_dn(crt, issuer.get()) >= 0 &&
               sameName(issuer.view(), view(signer.issuer_dn));
    }
    if (signer.issuer_keyid.size == 0) return false;
    const std::string keyId = smallField([&](void* out, std::size_t* size) {
        unsigned critical = 0;
        return gnutls_x509_crt_get_subject_key_id(crt, out, size, &critical);
    });
    // A certificate without the extension leaves keyId empty and cannot match.
    return !keyId.empty() && keyId == view(signer.issuer_keyid);
}

} // namespace

SignedDataSummary detail::readSignedDataElement(std::string_view element) {
    SignedDataSummary summary;
    gnutls_pkcs7_t raw = nullptr;
    if (gnutls_pkcs7_init(&raw) < 0) return summary;
    // From here the handle is freed on return; raw stays usable as a borrowed pointer.
    Pkcs7 pkcs7(raw);
    const gnutls_datum_t der{reinterpret_cast<unsigned char*>(const_cast<char*>(element.data())),
                             static_cast<unsigned>(element.size())};
    if (gnutls_pkcs7_import(raw, &der, GNUTLS_X509_FMT_DER) < 0) return summary;

    summary.readable = true;
    // A negative error code becomes 0 signers, so the loop below does not run and
    // signerCertificates stays true.
    summary.signers = std::max(gnutls_pkcs7_get_signature_count(raw), 0);
    const std::vector<Certificate> certificates = certificatesOf(raw);
    summary.signerCertificates = true;
    // One signer without a certificate settles the answer. With two signers and only the second's
    // certificate present, i = 0 sets the flag to false and the loop ends.
    for (int i = 0; i < summary.signers && summary.signerCertificates; ++i) {
        SignerInfo signer;
        if (gnutls_pkcs7_get_signature_info(raw, static_cast<unsigned>(i), signer.get()) < 0) {
            // This signer cannot be compared, so one carried certificate is enough to go on to the
            // next; with none, the loop ends with false.
            summary.signerCertificates = !certificates.empty();
            continue;
        }
        bool found = false;
        for (const Certificate& crt : certificates)
            if ((found = isSignersCertificate(*signer, crt.get()))) break;
        summary.signerCertificates = found;
    }
    return summary;
}

} // namespace nuvra::fixer::rules
