#include "update/update.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "update/version_rank.h"
#include "util/version.h"

// The address is a build setting (CMake cache entry NUVRA_UPDATE_URL).
#ifndef NUVRA_UPDATE_URL
#error "NUVRA_UPDATE_URL must be defined by the build"
#endif

namespace nuvra::update {
namespace {

// The whole request (connecting, redirects, body) must finish within this time.
constexpr long kTimeoutMs = 3000;
// A version document is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxBodyBytes = 1 << 20;

// libcurl's global set-up is not thread-safe: do it exactly once for the process.
void ensureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<std::string*>(userData);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxBodyBytes)
        return 0; // makes the transfer fail
    body->append(data, bytes);
    return bytes;
}

// GET `url`; the body when the final answer (after redirects) has status 200.
std::optional<std::string> fetch(const std::string& url) {
    ensureCurlInitialized();
    EasyHandle curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    std::string body;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // runs on a background thread
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(h) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        return std::nullopt;
    return body;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

struct VersionInfo {
    std::string Latest;
    std::string DownloadURL;
    std::string Notes;
};

// Decodes the version document: a JSON object whose keys match without regard to case (a later
// spelling overrides an earlier one), other keys ignored. A value of the wrong kind fails the
// decoding; null counts as absent.
std::optional<VersionInfo> decodeVersionInfo(const std::string& body) {
    auto doc = nlohmann::ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    VersionInfo info;
    struct Field {
        const char* key;
        std::string* target;
    } fields[] = {
        {"latest", &info.Latest}, {"download_url", &info.DownloadURL}, {"notes", &info.Notes}};
    for (const auto &[key, value] : doc.items()) {
        for (const Field& field : fields) {
            if (!equalsIgnoringCase(key, field.key) || value.is_null())
                continue;
            if (!value.is_string())
                return std::nullopt;
            *field.target = value.get<std::string>();
        }
    }
    return info;
}

} // namespace

UpdateCheck CheckUpdate() {
    return CheckUpdate(NUVRA_UPDATE_URL);
}

UpdateCheck CheckUpdate(const std::string& url) {
    auto body = fetch(url);
    if (!body)
        return {};
    auto info = decodeVersionInfo(*body);
    if (!info)
        return {};
    auto current = parseVersion(AppVersion);
    auto latest = parseVersion(info->Latest);
    if (!current || !latest)
        return {};
    UpdateCheck result;
    result.Latest = info->Latest;
    result.DownloadURL = info->DownloadURL;
    result.Notes = info->Notes;
    result.Available = compareVersions(*latest, *current) > 0;
    return result;
}

} // namespace nuvra::update
