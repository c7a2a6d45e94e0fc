/*
 * Serialises a parsed Url and derives its origin. href joins scheme, userinfo, host and port,
 * path, query and fragment in that order. search and hash drop empty components that query() and
 * fragment() still report as present. origin builds a tuple only for http, https, ws, wss and ftp
 * URLs. For blob URLs it reparses the path and uses the inner URL's origin when that is http or
 * https. Every other case returns the default, opaque Origin. default_port is also used by the
 * parser, which drops a port equal to it.
 */
#include "core/url/url.hpp"

#include <fmt/format.h>

namespace zolvane {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::string Origin::serialize() const {
    if (opaque)
        return "null";
    if (port)
        return fmt::format("{}://{}:{}", scheme, host, *port);
    return fmt::format("{}://{}", scheme, host);
}

bool same_origin(const Origin& a, const Origin& b) {
    // Opaque origins compare unequal even to themselves, so same_origin(o, o) is false when o is
    // opaque.
    if (a.opaque || b.opaque)
        return false;
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool Url::is_special() const {
    // file has no default port, so it is matched by name; the other special schemes are exactly
    // those default_port knows.
    return m_scheme == "file" || default_port(m_scheme).has_value();
}

std::string Url::path() const {
    if (m_opaque_path)
        return *m_opaque_path;
    std::string out;
    // Each segment gets a leading slash: segments {"a", ""} give "/a/", and an empty segment list
    // gives "".
    for (const auto& segment : m_path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        // Userinfo and its '@' are written only when there is a username or password; an empty
        // password also drops the ':'.
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty())
                out += ":" + m_password;
            out += '@';
        }
        out += host_and_port();
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += path();
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

std::string Url::host_and_port() const {
    if (!m_host)
        return {};
    if (!m_port)
        return *m_host;
    return fmt::format("{}:{}", *m_host, *m_port);
}

std::string Url::search() const {
    // An empty but present query gives "" here, while href still writes a lone "?" because it
    // checks only presence.
    return m_query && !m_query->empty() ? "?" + *m_query : std::string();
}

std::string Url::hash() const {
    return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string();
}

Origin Url::origin() const {
    if (m_scheme == "blob") {
        // The origin of a blob URL is that of the http(s) URL inside it.
        const auto inner = Url::parse(path());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https"))
            return inner->origin();
        return {};
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp")
        return Origin{
            .opaque = false, .scheme = m_scheme, .host = m_host.value_or(""), .port = m_port};
    return {};
}

} // namespace zolvane
