#include "core/server/server_address.hpp"

#include "core/text/utf8.hpp"
#include "core/url/url.hpp"

#include <fmt/format.h>

namespace zolvane {

Result<std::string> normalize_server_address(std::string_view typed) {
    std::string text = trim_unicode_whitespace(typed);
    if (text.empty())
        return fail("Enter the address of your Zolvane server.");
    // Only a text without any scheme separator gets the secure default; plain HTTP must be
    // asked for.
    if (text.find("://") == std::string::npos)
        text = fmt::format("https://{}", text);

    const auto url = Url::parse(text);
    if (!url)
        return fail(fmt::format("Not an address: {}", url.error()));
    if (url->scheme() != "https" && url->scheme() != "http")
        return fail("The address must start with https:// or http://.");
    if (!url->host() || url->host()->empty())
        return fail("The address has no host.");

    // The parser keeps no port when it is the scheme's default.
    if (const auto port = url->port())
        return fmt::format("{}://{}:{}", url->scheme(), *url->host(), *port);
    return fmt::format("{}://{}", url->scheme(), *url->host());
}

} // namespace zolvane
