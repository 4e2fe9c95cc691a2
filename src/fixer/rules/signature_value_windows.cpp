#include "fixer/rules/signature_value.h"

// The value read with the system's CryptoAPI (crypt32).

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include <wincrypt.h>

namespace nuvra::fixer::rules {
namespace {

constexpr DWORD kMessageEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct MessageClose {
    using pointer = HCRYPTMSG;
    void operator()(HCRYPTMSG message) const { CryptMsgClose(message); }
};
using Message = std::unique_ptr<HCRYPTMSG, MessageClose>;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// A numeric parameter of the message (its type, a count).
std::optional<DWORD> number(HCRYPTMSG message, DWORD type) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!CryptMsgGetParam(message, type, 0, &value, &size) || size != sizeof value)
        return std::nullopt;
    return value;
}

// A parameter of the message in a buffer of its own; nothing when the message has none. The
// system lays structures out in the buffer: new[] gives it the alignment they need.
std::optional<std::vector<BYTE>> parameter(HCRYPTMSG message, DWORD type, DWORD index) {
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, index, nullptr, &size)) return std::nullopt;
    std::vector<BYTE> data(size);
    if (!CryptMsgGetParam(message, type, index, data.data(), &size)) return std::nullopt;
    data.resize(size);
    return data;
}

std::vector<Certificate> certificatesOf(HCRYPTMSG message) {
    std::vector<Certificate> certificates;
    const DWORD count = number(message, CMSG_CERT_COUNT_PARAM).value_or(0);
    for (DWORD i = 0; i < count; ++i) {
        const auto der = parameter(message, CMSG_CERT_PARAM, i);
        if (!der || der->empty()) continue;
        // Other kinds of certificate (attribute certificates) are skipped.
        Certificate crt(CertCreateCertificateContext(X509_ASN_ENCODING, der->data(),
                                                     static_cast<DWORD>(der->size())));
        if (crt) certificates.push_back(std::move(crt));
    }
    return certificates;
}

// Whether two serial numbers are the same number. CryptoAPI gives INTEGERs little-endian: the
// sign padding is at the end, and is left out so that 00 8F and 8F (as written) compare equal.
bool sameSerial(const CRYPT_INTEGER_BLOB& a, const CRYPT_INTEGER_BLOB& b) {
    const auto significant = [](const CRYPT_INTEGER_BLOB& integer) {
        DWORD size = integer.cbData;
        while (size > 1 && integer.pbData[size - 1] == 0)
            --size;
        return std::span<const BYTE>(integer.pbData, size);
    };
    return std::ranges::equal(significant(a), significant(b));
}

// A distinguished name as text; empty when it cannot be read.
std::wstring nameText(const CERT_NAME_BLOB& name) {
    CERT_NAME_BLOB der = name;
    const DWORD flags = CERT_X500_NAME_STR;
    const DWORD size = CertNameToStrW(X509_ASN_ENCODING, &der, flags, nullptr, 0);
    if (size <= 1) return {};
    std::wstring text(size, L'\0');
    text.resize(CertNameToStrW(X509_ASN_ENCODING, &der, flags, text.data(), size));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

// Whether two distinguished names are the same: the same DER bytes, or (when one was encoded
// differently) the same text.
bool sameName(const CERT_NAME_BLOB& a, const CERT_NAME_BLOB& b) {
    if (a.cbData == 0 || b.cbData == 0) return a.cbData == b.cbData;
    CERT_NAME_BLOB first = a;
    CERT_NAME_BLOB second = b;
    if (CertCompareCertificateName(X509_ASN_ENCODING, &first, &second)) return true;
    const std::wstring text = nameText(a);
    return !text.empty() && text == nameText(b);
}

// The key identifier in the certificate's subject key identifier extension; empty when it has
// none. (CryptoAPI would otherwise derive one from the public key: not what the signer named.)
std::vector<BYTE> subjectKeyId(const CERT_CONTEXT& crt) {
    const CERT_INFO& info = *crt.pCertInfo;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_KEY_IDENTIFIER, info.cExtension, info.rgExtension);
    if (!extension) return {};
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OCTET_STRING, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, nullptr, &size))
        return {};
    std::vector<BYTE> decoded(size);
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OCTET_STRING, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, decoded.data(), &size))
        return {};
    const auto& octets = *reinterpret_cast<const CRYPT_DATA_BLOB*>(decoded.data());
    return std::vector<BYTE>(octets.pbData, octets.pbData + octets.cbData);
}

bool isSignersCertificate(const CERT_ID& signer, const CERT_CONTEXT& crt) {
    if (signer.dwIdChoice == CERT_ID_ISSUER_SERIAL_NUMBER) {
        const CERT_ISSUER_SERIAL_NUMBER& named = signer.IssuerSerialNumber;
        return sameSerial(crt.pCertInfo->SerialNumber, named.SerialNumber) &&
               sameName(crt.pCertInfo->Issuer, named.Issuer);
    }
    const CRYPT_HASH_BLOB& keyId = signer.KeyId;
    if (keyId.cbData == 0) return false;
    const std::vector<BYTE> own = subjectKeyId(crt);
    return std::ranges::equal(own, std::span<const BYTE>(keyId.pbData, keyId.cbData));
}

} // namespace

SignedDataSummary detail::readSignedDataElement(std::string_view element) {
    SignedDataSummary summary;
    // Opened as a detached signature: the message's own content, when it has one, is then not
    // digested, and a digest algorithm the system does not know does not stop the reading.
    Message message(
        CryptMsgOpenToDecode(kMessageEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr));
    if (!message) return summary;
    if (!CryptMsgUpdate(message.get(), reinterpret_cast<const BYTE*>(element.data()),
                        static_cast<DWORD>(element.size()), TRUE))
        return summary;
    if (number(message.get(), CMSG_TYPE_PARAM) != CMSG_SIGNED) return summary;

    summary.readable = true;
    summary.signers = static_cast<int>(number(message.get(), CMSG_SIGNER_COUNT_PARAM).value_or(0));
    const std::vector<Certificate> certificates = certificatesOf(message.get());
    summary.signerCertificates = true;
    for (int i = 0; i < summary.signers && summary.signerCertificates; ++i) {
        const auto info =
            parameter(message.get(), CMSG_CMS_SIGNER_INFO_PARAM, static_cast<DWORD>(i));
        if (!info || info->size() < sizeof(CMSG_CMS_SIGNER_INFO)) {
            summary.signerCertificates = !certificates.empty();
            continue;
        }
        // CryptoAPI names a signer whatever its algorithms, by issuer and serial number or by
        // key identifier; any other choice (the SHA-1 hash one serves its encoder) is a signer
        // it cannot name.
        const auto& signer = reinterpret_cast<const CMSG_CMS_SIGNER_INFO*>(info->data())->SignerId;
        if (signer.dwIdChoice != CERT_ID_ISSUER_SERIAL_NUMBER &&
            signer.dwIdChoice != CERT_ID_KEY_IDENTIFIER) {
            summary.signerCertificates = !certificates.empty();
            continue;
        }
        bool found = false;
        for (const Certificate& crt : certificates)
            if ((found = isSignersCertificate(signer, *crt))) break;
        summary.signerCertificates = found;
    }
    return summary;
}

} // namespace nuvra::fixer::rules
