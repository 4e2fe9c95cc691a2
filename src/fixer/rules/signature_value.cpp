#include "fixer/rules/signature_value.h"

// What both readers share: where the value ends, and the bounds on what is read. The value itself
// is read by the system's library (signature_value_posix.cpp, signature_value_windows.cpp).

namespace nuvra::fixer::rules {
namespace {

constexpr std::size_t kMaxValue = std::size_t{64} << 20;
// Nesting followed through indefinite lengths; a SignedData needs well under ten levels.
constexpr int kMaxNesting = 32;

std::optional<std::size_t> elementLength(std::string_view bytes, int depth) {
    if (depth > kMaxNesting || bytes.size() < 2) return std::nullopt;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool constructed = at(0) & 0x20;
    std::size_t pos = 1;
    if ((at(0) & 0x1f) == 0x1f) { // tag number in the following bytes
        for (int n = 0;; ++n) {
            if (pos >= bytes.size() || n == 4) return std::nullopt;
            if (!(at(pos++) & 0x80)) break;
        }
    }
    if (pos >= bytes.size()) return std::nullopt;
    const unsigned char first = at(pos++);
    if (first == 0x80) {
        if (!constructed) return std::nullopt;
        while (pos < bytes.size()) {
            if (pos + 1 < bytes.size() && at(pos) == 0 && at(pos + 1) == 0) return pos + 2;
            const auto child = elementLength(bytes.substr(pos), depth + 1);
            if (!child) return std::nullopt;
            pos += *child;
        }
        return std::nullopt;
    }
    std::size_t length = first;
    if (first & 0x80) {
        const int count = first & 0x7f;
        if (count > 4 || pos + count > bytes.size()) return std::nullopt;
        length = 0;
        for (int k = 0; k < count; ++k)
            length = (length << 8) | at(pos++);
    }
    if (length > bytes.size() - pos) return std::nullopt;
    return pos + length;
}

} // namespace

bool holdsSignedData(std::string_view subFilter) {
    return subFilter == "adbe.pkcs7.detached" || subFilter == "adbe.pkcs7.sha1" ||
           subFilter == "ETSI.CAdES.detached";
}

std::optional<std::size_t> berElementLength(std::string_view bytes) {
    return elementLength(bytes, 0);
}

SignedDataSummary readSignedData(std::string_view contents) {
    SignedDataSummary summary;
    if (contents.empty() || static_cast<unsigned char>(contents[0]) != 0x30) return summary;
    const auto length = berElementLength(contents.substr(0, kMaxValue));
    if (!length) return summary;
    return detail::readSignedDataElement(contents.substr(0, *length));
}

} // namespace nuvra::fixer::rules
