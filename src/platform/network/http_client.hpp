#pragma once
// A blocking HTTP GET over libcurl, for worker threads: one request per call, one deadline for
// the whole exchange, redirects followed, certificates checked against the system's store, the
// proxy that the desktop's resolver names, and a password asked for when a server (401) or a
// proxy (407) wants one.

#include "core/result.hpp"
#include "core/server/reachability.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolvane {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds deadline{10000};
    // A larger body fails the request instead of filling memory.
    std::size_t max_body = 16 * 1024 * 1024;
    int max_redirects = 10;
    // Tests only: trust this CA instead of the system's (for the server and an HTTPS proxy).
    std::optional<std::string> ca_file;
    // Refuse plain http, for the first address and for every redirect.
    bool https_only = false;
    // A certificate accepted for the request's own origin (scheme, host and port) even when
    // the system does not trust it: SHA-256 of its DER bytes, 64 lower-case hex digits.
    std::optional<std::string> pinned_certificate;
    // Whether a server's 401 or a proxy's 407 may make the credentials source ask the user
    // (what it knows already is used either way).
    bool may_ask_credentials = true;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Any HTTP answer, whatever its status, is a response (401 and 407 too, when no password was
// given for them). Without one the error reads
// "<requested url>: <kind>: <detail>", the kind being one of "Dns Failed",
// "Connection Failed", "Too Many Redirects", "Timed Out", "Tls Failed", "Body Too Large",
// "Proxy Password Required", "Network Error".
Result<HttpResponse> http_get(const HttpRequest& request);

struct HttpFailure {
    std::string text; // as http_get words it
    FailureKind kind = FailureKind::other;
    // DER bytes of the certificate the request's own origin presented, when it was refused.
    std::string refused_certificate;
};

// http_get with the failure told apart.
std::expected<HttpResponse, HttpFailure> http_get_detailed(const HttpRequest& request);

} // namespace zolvane
