#include "platform/network/certificate_check.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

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

// Called by libcurl for every new TLS connection of the transfer, before its handshake.
CURLcode prepare_connection(CURL* handle, void* ssl_ctx, void* arg) {
    auto* check = static_cast<CertificateCheck*>(arg);
    char* url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    const auto parts = url_parts(url);
    check->connection_host = parts ? parts->host : "";
    check->own_origin = parts && parts->scheme == check->scheme && parts->host == check->host &&
                        parts->port == check->port;
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &verify_peer, check);
    return CURLE_OK;
}

} // namespace

bool install_certificate_check(CURL* handle, const std::string& url, CertificateCheck& check) {
    const auto parts = url_parts(url.c_str());
    if (!parts)
        return false;
    check.scheme = parts->scheme;
    check.host = parts->host;
    check.port = parts->port;
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &prepare_connection) != CURLE_OK)
        return false;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &check);
    // The name is checked in verify_peer, where a pinned certificate may go without it.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    return true;
}

} // namespace zolvane
