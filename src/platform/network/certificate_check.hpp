#pragma once
// The TLS peer check of an HTTP request made by hand over OpenSSL, so that it can accept one
// pinned certificate for the request's own origin and keep a refused certificate for display.
// Every other certificate is checked as libcurl would: the chain against the trusted store,
// and the name against the host of the connection. Behind an HTTPS proxy the proxy's own
// handshake is left to libcurl's checks (CURLOPT_PROXY_SSL_*): pin and name apply to the
// server only.

#include <curl/curl.h>

#include <optional>
#include <string>

namespace zolvane {

struct CertificateCheck {
    // The request's own origin, as libcurl parses it.
    std::string scheme;
    std::string host;
    long port = 0;
    // Accepted for that origin even when the trusted store does not vouch for it: SHA-256 of
    // its DER bytes, 64 lower-case hex digits.
    std::optional<std::string> pinned_sha256;
    // The DER bytes of the certificate that the request's own origin presented and the check
    // refused; empty when none was.
    std::string refused_der;

    // Whether the request goes through an HTTPS proxy when it goes through one at all (the
    // proxy's TLS handshake then comes first on a connection).
    bool https_proxy = false;

    // Per connection (redirects may lead elsewhere).
    std::string connection_host;
    bool own_origin = false;
    // The TCP connection of the last handshake (local port, peer address and port): a second
    // handshake on the same one is the server's inside a proxy's tunnel.
    std::string last_connection;
};

// Whether the proxy that libcurl takes from the environment for `scheme` ("https_proxy",
// "HTTPS_PROXY", "all_proxy", "ALL_PROXY", as libcurl reads them) speaks TLS itself.
bool https_proxy_in_environment(const std::string& scheme);

// Installs the check on `handle` for a request of `url`; `check` must outlive the transfer.
// False when libcurl cannot take it (not built on OpenSSL): the handle then keeps libcurl's
// own checks and no certificate is pinned or kept.
bool install_certificate_check(CURL* handle, const std::string& url, CertificateCheck& check);

} // namespace zolvane
