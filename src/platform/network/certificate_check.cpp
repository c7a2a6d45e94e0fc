#include "platform/network/certificate_check.hpp"

#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <strings.h>

namespace zolvane {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct UrlParts {
    std::string scheme;
    std::string host;
    long port = 0;
};

std::optional<UrlParts> url_parts(const char* url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || !url || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    for (auto [part, target] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, 0) != CURLUE_OK)
            return std::nullopt;
        *target = text;
        curl_free(text);
    }
    char* port = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    parts.port = std::strtol(port, nullptr, 10);
    curl_free(port);
    return parts;
}

std::string der_of(X509* certificate) {
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    if (length <= 0)
        return "";
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

std::string sha256_of(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return "";
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// Replaces OpenSSL's chain check for the handshake (SSL_VERIFY_PEER stays on).
int verify_peer(X509_STORE_CTX* store, void* arg) {
    auto* check = static_cast<CertificateCheck*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf)
        return 0;
    const std::string der = der_of(leaf);
    if (check->own_origin && check->pinned_sha256 && !der.empty() &&
        sha256_of(der) == *check->pinned_sha256) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    // libcurl's own name check is off on this handle; the store does it instead.
    std::string host = check->connection_host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    if (host.empty() || (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
                         X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
        return 0;
    }
    if (X509_verify_cert(store) == 1)
        return 1;
    if (check->own_origin)
        check->refused_der = der;
    return 0;
}

// An address in one spelling, so that "::ffff:…" and the like compare as they should.
std::string canonical_address(const char* text) {
    std::array<unsigned char, 16> bytes{};
    char shown[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text, bytes.data()) == 1)
        return inet_ntop(AF_INET, bytes.data(), shown, sizeof shown) ? shown : text;
    if (inet_pton(AF_INET6, text, bytes.data()) == 1)
        return inet_ntop(AF_INET6, bytes.data(), shown, sizeof shown) ? shown : text;
    return text;
}

// Whether `address` (numeric) is one of `host`'s: the host itself when it is an address, else
// one of those the resolver gives for it.
bool is_address_of(const std::string& address, std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string wanted = canonical_address(address.c_str());
    if (canonical_address(host.c_str()) == wanted)
        return true;
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool match = false;
    for (addrinfo* each = found; each && !match; each = each->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            each->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(each->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<sockaddr_in6*>(each->ai_addr)->sin6_addr);
        if (inet_ntop(each->ai_family, raw, text, sizeof text))
            match = canonical_address(text) == wanted;
    }
    freeaddrinfo(found);
    return match;
}

// Whether this handshake is an HTTPS proxy's own: the first one on a connection whose peer is
// not the address asked for. libcurl calls us for the proxy's handshake too, with the same URL.
bool is_proxy_handshake(CURL* handle, CertificateCheck& check, const UrlParts& target) {
    char* peer = nullptr;
    long peer_port = 0;
    long local_port = 0;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &peer);
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &peer_port);
    curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &local_port);
    const std::string connection =
        std::to_string(local_port) + " " + (peer ? peer : "") + " " + std::to_string(peer_port);
    const bool same_connection = connection == check.last_connection;
    check.last_connection = connection;
    if (!check.https_proxy || same_connection || !peer)
        return false;
    return peer_port != target.port || !is_address_of(peer, target.host);
}

// Called by libcurl for every new TLS connection of the transfer, before its handshake.
CURLcode prepare_connection(CURL* handle, void* ssl_ctx, void* arg) {
    auto* check = static_cast<CertificateCheck*>(arg);
    char* url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    const auto parts = url_parts(url);
    // The proxy's certificate gets libcurl's own checks (CURLOPT_PROXY_SSL_*), never the pin.
    if (parts && is_proxy_handshake(handle, *check, *parts))
        return CURLE_OK;
    check->connection_host = parts ? parts->host : "";
    check->own_origin = parts && parts->scheme == check->scheme && parts->host == check->host &&
                        parts->port == check->port;
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &verify_peer, check);
    return CURLE_OK;
}

} // namespace

bool https_proxy_in_environment(const std::string& scheme) {
    const std::string lower = scheme + "_proxy";
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name :
         {lower, upper, std::string("all_proxy"), std::string("ALL_PROXY")}) {
        // libcurl never reads the upper-case HTTP_PROXY (a CGI header may set it).
        const char* value = name == "HTTP_PROXY" ? nullptr : std::getenv(name.c_str());
        if (value && *value)
            return strncasecmp(value, "https://", 8) == 0;
    }
    return false;
}

bool install_certificate_check(CURL* handle, const std::string& url, CertificateCheck& check) {
    const auto parts = url_parts(url.c_str());
    if (!parts)
        return false;
    check.scheme = parts->scheme;
    check.host = parts->host;
    check.port = parts->port;
    check.https_proxy = https_proxy_in_environment(parts->scheme);
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &prepare_connection) != CURLE_OK)
        return false;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &check);
    // The name is checked in verify_peer, where a pinned certificate may go without it.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    return true;
}

} // namespace zolvane
