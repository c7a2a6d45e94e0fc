#include "platform/network/http_client.hpp"

#include "core/updates/app_version.hpp"
#include "platform/network/certificate_check.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>

namespace zolvane {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not safe to race with itself or with handle creation.
Result<void> init_curl_once() {
    static std::once_flag once;
    static CURLcode status = CURLE_OK;
    std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (status != CURLE_OK)
        return fail(curl_easy_strerror(status));
    return {};
}

struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->limit) {
        sink->too_large = true;
        return 0; // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, bytes);
    return bytes;
}

const char* failure_kind(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
        return "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Too Many Redirects";
    case CURLE_OPERATION_TIMEDOUT:
        return "Timed Out";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return "Tls Failed";
    case CURLE_FILESIZE_EXCEEDED:
        return "Body Too Large";
    default:
        return "Network Error";
    }
}

std::string failure_text(const HttpRequest& request, const char* kind, std::string detail) {
    if (detail.empty())
        return fmt::format("{}: {}", request.url, kind);
    return fmt::format("{}: {}: {}", request.url, kind, detail);
}

FailureKind reach_kind(CURLcode code, long os_error) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return FailureKind::unresolved;
    case CURLE_COULDNT_CONNECT:
        return os_error == ECONNREFUSED ? FailureKind::refused : FailureKind::other;
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::timed_out;
    default:
        break;
    }
    return std::string_view(failure_kind(code)) == "Tls Failed" ? FailureKind::tls
                                                                : FailureKind::other;
}

std::unexpected<HttpFailure> failed(std::string text, FailureKind kind = FailureKind::other,
                                    std::string certificate = {}) {
    return std::unexpected<HttpFailure>(HttpFailure{std::move(text), kind, std::move(certificate)});
}

} // namespace

Result<HttpResponse> http_get(const HttpRequest& request) {
    auto response = http_get_detailed(request);
    if (!response)
        return fail(std::move(response.error().text));
    return std::move(*response);
}

std::expected<HttpResponse, HttpFailure> http_get_detailed(const HttpRequest& request) {
    if (auto ready = init_curl_once(); !ready)
        return failed(failure_text(request, "Network Error", ready.error()));

    EasyHandle easy{curl_easy_init()};
    if (!easy)
        return failed(failure_text(request, "Network Error", "could not create a request"));
    CURL* handle = easy.get();

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = fmt::format("{}: {}", name, value);
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return failed(failure_text(request, "Network Error", "out of memory"));
        (void)headers.release();
        headers.reset(grown);
    }

    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.limit = request.max_body;
    const long deadline_ms = std::max<long>(1, static_cast<long>(request.deadline.count()));

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    // Signals are process-wide; a worker thread must not use them for timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, deadline_ms);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file->c_str());
        curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, request.ca_file->c_str());
    }
    CertificateCheck check;
    check.pinned_sha256 = request.pinned_certificate;
    (void)install_certificate_check(handle, request.url, check);
    static const std::string user_agent = std::string("zolvane-desktop/") + app_version;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (request.max_body <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(handle);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return failed(failure_text(
            request, "Body Too Large",
            fmt::format("the response body is larger than {} bytes", request.max_body)));
    if (code != CURLE_OK) {
        std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        long os_error = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
        return failed(failure_text(request, failure_kind(code), std::move(detail)),
                      reach_kind(code, os_error), std::move(check.refused_der));
    }

    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

} // namespace zolvane
