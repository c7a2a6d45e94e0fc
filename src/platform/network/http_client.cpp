/*
 * Performs blocking GET requests with libcurl and retries them when a server's 401 or a proxy's
 * 407 can be answered with credentials. http_get_detailed chooses the route once, then loops: each
 * perform_request builds a fresh easy handle with the route, credentials, certificate check and
 * sinks, runs the transfer and derives a password question from the status codes and kept headers.
 * The loop hands that question to credentials_for and stores the answer for the next try. Failures
 * become text plus a FailureKind; http_get keeps only the text.
 */
#include "platform/network/http_client.hpp"

#include "core/server/auth_challenge.hpp"
#include "core/updates/app_version.hpp"
#include "platform/network/certificate_check.hpp"
#include "platform/network/http_credentials.hpp"
#include "platform/network/proxy_lookup.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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
    // Both statics are shared by all threads; a failed global init is remembered, so every later
    // call reports the same error without trying again.
    static std::once_flag once;
    static CURLcode status = CURLE_OK;
    std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (status != CURLE_OK)
        return fail(curl_easy_strerror(status));
    return {};
}

// Collects the response body up to limit bytes; too_large tells the caller that this callback
// stopped the transfer, which libcurl reports only as a write error.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    // A chunk that would pass the limit is dropped whole. Example: limit 16777216, 16777000 bytes
    // kept and a 1000-byte chunk gives 16778000 > 16777216, so nothing is appended; a body of
    // exactly limit bytes is accepted.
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

// A proxy's failed name lookup counts as other, not unresolved, and a failed connect counts as
// refused only when the OS error is ECONNREFUSED. TLS codes are found through failure_kind's
// grouping, so a code added to its TLS list counts as tls here as well.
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

// --- Proxies and passwords ---

// What one try of a request carries besides the request itself.
struct RequestAuth {
    platform::ProxyChoice route;
    std::optional<platform::Credentials> server;
    std::optional<platform::Credentials> proxy;
};

// The header lines of the last response (a redirect's or a proxy's CONNECT answer included).
struct HeaderSink {
    std::vector<std::string> lines;
};

// libcurl calls this once per header line, status lines and the blank end line included. A status
// line starts a new response, so headers of earlier ones are dropped and only the final response's
// stay.
std::size_t keep_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<HeaderSink*>(user);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0)
        sink->lines.clear();
    else if (!line.empty())
        sink->lines.push_back(std::move(line));
    return bytes;
}

void apply_proxy_choice(CURL* handle, const platform::ProxyChoice& choice) {
    switch (choice.kind) {
    case platform::ProxyChoiceKind::direct:
        // Not even the environment's variables: the resolver has spoken.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        break;
    case platform::ProxyChoiceKind::proxy:
        curl_easy_setopt(handle, CURLOPT_PROXY, choice.proxy.c_str());
        break;
    case platform::ProxyChoiceKind::environment:
        break; // libcurl reads the variables itself, no_proxy included
    }
}

void apply_credentials(CURL* handle, const RequestAuth& auth) {
    if (auth.server) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, auth.server->user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, auth.server->password.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (auth.proxy) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, auth.proxy->user.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, auth.proxy->password.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

struct Endpoint {
    std::string host;
    long port = 0;
};

std::optional<Endpoint> endpoint_of(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                             CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    char* port = nullptr;
    std::optional<Endpoint> endpoint;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        endpoint = Endpoint{host, std::strtol(port, nullptr, 10)};
    curl_free(host);
    curl_free(port);
    return endpoint;
}

std::string header_value(const HeaderSink& headers, std::string_view name) {
    for (const std::string& line : headers.lines) {
        const auto colon = line.find(':');
        // Only a line whose colon sits right after name.size() characters can match, and the name
        // is then compared case-insensitively. The value keeps its leading space:
        // "proxy-authenticate: Basic realm=x" for "Proxy-Authenticate" (18 characters) gives "
        // Basic realm=x". The first match wins.
        if (colon != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return line.substr(colon + 1);
    }
    return {};
}

// The question a 401 or 407 of the last try puts, if it put one.
std::optional<platform::CredentialsRequest> password_question(CURL* handle,
                                                              const HttpRequest& request,
                                                              const HeaderSink& headers,
                                                              const RequestAuth& auth) {
    long status = 0;
    long connect_status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    platform::CredentialsRequest question;
    question.may_ask = request.may_ask_credentials;
    std::optional<Endpoint> endpoint;
    std::string challenge;
    // A 407 in either the final status or the CONNECT answer puts the question to the proxy and
    // wins over a 401; refused_before is set when credentials for that target were sent on this
    // try.
    if (status == 407 || connect_status == 407) {
        question.target = platform::AuthTarget::proxy;
        question.refused_before = auth.proxy.has_value();
        // For an environment route, route.proxy holds the variable's value, so the question names
        // that proxy.
        endpoint = endpoint_of(auth.route.proxy);
        challenge = header_value(headers, "Proxy-Authenticate");
    } else if (status == 401) {
        question.refused_before = auth.server.has_value();
        char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        // The effective URL names the server after redirects, so the question asks for the host
        // that answered 401.
        endpoint = endpoint_of(effective ? effective : request.url);
        challenge = header_value(headers, "WWW-Authenticate");
    } else {
        return std::nullopt;
    }
    const auto parsed = parse_auth_challenge(challenge);
    if (!endpoint || !parsed)
        return std::nullopt; // nothing a password could answer
    question.host = endpoint->host;
    question.port = endpoint->port;
    question.scheme = parsed->scheme;
    question.realm = parsed->realm;
    return question;
}

// How often one request may ask again after a refused password.
constexpr int max_password_rounds = 8;

std::expected<HttpResponse, HttpFailure>
perform_request(const HttpRequest& request, const RequestAuth& auth,
                std::optional<platform::CredentialsRequest>& question);

} // namespace

Result<HttpResponse> http_get(const HttpRequest& request) {
    auto response = http_get_detailed(request);
    if (!response)
        return fail(std::move(response.error().text));
    return std::move(*response);
}

std::expected<HttpResponse, HttpFailure> http_get_detailed(const HttpRequest& request) {
    RequestAuth auth;
    // The route is chosen once and kept for every try of this request.
    auth.route = platform::choose_proxy(request.url);
    for (int round = 0;; ++round) {
        std::optional<platform::CredentialsRequest> question;
        auto result = perform_request(request, auth, question);
        // round counts the answers already given: rounds 0 to 8 allow at most nine transfers and
        // eight answers, and the ninth result is returned as it stands.
        if (!question || round == max_password_rounds)
            return result;
        auto given = platform::credentials_for(*question);
        // Without an answer (cancelled, or nothing known and asking not allowed) the last result
        // stands; for a completed 401 or 407 that is a response with that status.
        if (!given)
            return result;
        if (question->target == platform::AuthTarget::proxy)
            auth.proxy = std::move(given);
        else
            auth.server = std::move(given);
    }
}

namespace {

std::expected<HttpResponse, HttpFailure>
perform_request(const HttpRequest& request, const RequestAuth& auth,
                std::optional<platform::CredentialsRequest>& question) {
    if (auto ready = init_curl_once(); !ready)
        return failed(failure_text(request, "Network Error", ready.error()));

    // A fresh handle per try, so nothing set on the previous try's handle carries over.
    EasyHandle easy{curl_easy_init()};
    if (!easy)
        return failed(failure_text(request, "Network Error", "could not create a request"));
    CURL* handle = easy.get();

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = fmt::format("{}: {}", name, value);
        // After the first line curl_slist_append returns the same head that headers already holds;
        // releasing before reset keeps reset from freeing that list. On failure it returns null
        // and headers still owns the old list.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return failed(failure_text(request, "Network Error", "out of memory"));
        (void)headers.release();
        headers.reset(grown);
    }

    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.limit = request.max_body;
    // Clamped to at least 1 ms because a timeout of 0 turns libcurl's timeout off: a deadline of 0
    // ms becomes 1 ms.
    const long deadline_ms = std::max<long>(1, static_cast<long>(request.deadline.count()));

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    // Signals are process-wide; a worker thread must not use them for timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, deadline_ms);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    // The same list binds the first address and every redirect, so https_only also refuses a
    // redirect to plain http.
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file->c_str());
        curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, request.ca_file->c_str());
    }
    // check stays on this stack frame until after the transfer, as install_certificate_check
    // requires. Its result is ignored: when it cannot be installed, the libcurl verification set
    // above applies and nothing is pinned or kept.
    CertificateCheck check;
    check.pinned_sha256 = request.pinned_certificate;
    (void)install_certificate_check(handle, request.url, check);
    static const std::string user_agent = std::string("zolvane-desktop/") + app_version;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Lets libcurl refuse a body by its announced size; a max_body beyond curl_off_t's range is
    // left to write_body alone.
    if (request.max_body <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    HeaderSink header_sink;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, keep_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &header_sink);
    apply_proxy_choice(handle, auth.route);
    // The proxy's own TLS handshake is judged as a proxy's, wherever the proxy came from.
    if (auth.route.kind == platform::ProxyChoiceKind::direct)
        check.https_proxy = false;
    else if (auth.route.kind == platform::ProxyChoiceKind::proxy)
        check.https_proxy = auth.route.proxy.starts_with("https://");
    apply_credentials(handle, auth);

    const CURLcode code = curl_easy_perform(handle);
    // Asked before the outcome is judged, so a question comes back both with a completed 401 or
    // 407 response and with a failed transfer.
    question = password_question(handle, request, header_sink, auth);
    // Checked first: write_body's refusal shows up as a write error and libcurl's own size check
    // as CURLE_FILESIZE_EXCEEDED, and both read as Body Too Large.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return failed(failure_text(
            request, "Body Too Large",
            fmt::format("the response body is larger than {} bytes", request.max_body)));
    if (code != CURLE_OK) {
        std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        long os_error = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
        // A transfer that failed while a proxy asked for a password reads as Proxy Password
        // Required, whatever the libcurl code.
        if (question && question->target == platform::AuthTarget::proxy)
            return failed(failure_text(request, "Proxy Password Required", std::move(detail)),
                          FailureKind::proxy_password);
        return failed(failure_text(request, failure_kind(code), std::move(detail)),
                      reach_kind(code, os_error), std::move(check.refused_der));
    }

    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

} // namespace

} // namespace zolvane
