/*
 * Serves pages from a registered GResource bundle by joining a fixed prefix with the asked-for
 * path. It also picks a MIME type from the path's extension.
 */
#include "platform/web/page_source.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace zolvane::platform {

PageSource gresource_pages(std::string prefix) {
    return [prefix = std::move(prefix)](std::string_view path) -> std::optional<std::string> {
        // A resource path has no "." or ".." segments of its own; refuse them outright.
        if (path.empty() || path.front() != '/' || path.find("/.") != std::string_view::npos)
            return std::nullopt;
        const std::string full = prefix + std::string(path);
        GBytesPtr bytes(
            g_resources_lookup_data(full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
        if (!bytes)
            return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // Built with the size, so every byte of the resource is copied, including any zero bytes.
        return std::string(data ? data : "", size);
    };
}

std::string_view page_mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // The first extension in table order wins, and case counts: "/a.HTML" and "/a.tar.gz" both get
    // application/octet-stream.
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension))
            return type;
    return "application/octet-stream";
}

} // namespace zolvane::platform
