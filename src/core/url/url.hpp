#pragma once
// A URL parser following the WHATWG URL Standard, with origins.

#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

// A URL's origin: a (scheme, host, port) tuple for http, https, ws, wss, ftp and blob URLs of
// those, opaque otherwise. An opaque origin equals no origin, itself included.
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host; // serialised host
    std::optional<std::uint16_t> port;

    // "https://example.org:8443", or "null" when opaque.
    std::string serialize() const;
};
bool same_origin(const Origin& a, const Origin& b);

class Url {
public:
    // Parses `input` against an optional base. Fails with one of: "empty host",
    // "invalid international domain name", "invalid port number", "invalid IPv4 address",
    // "invalid IPv6 address", "invalid domain character", "relative URL without a base".
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    std::string href() const;                              // the serialised URL
    const std::string& scheme() const { return m_scheme; } // lower case, no ":"
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    const std::optional<std::string>& host() const { return m_host; } // serialised; none = null
    std::string hostname() const { return m_host.value_or(""); }      // the API's "hostname"
    std::optional<std::uint16_t> port() const { return m_port; }      // none when default
    std::string path() const; // the serialised path (the API's pathname)
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool has_opaque_path() const { return m_opaque_path.has_value(); }

    // The URL API's views of the same data.
    std::string protocol() const { return m_scheme + ":"; }
    std::string host_and_port() const; // the API's "host"
    std::string search() const;        // "" or "?…"
    std::string hash() const;          // "" or "#…"
    std::string origin_text() const { return origin().serialize(); }

    Origin origin() const;
    bool is_special() const;

    // Internal representation, filled by the parser.
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    std::optional<std::string> m_opaque_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace zolvane
