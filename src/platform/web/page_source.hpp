#pragma once
// Where our own pages come from: a lookup from a page path to its bytes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane::platform {

// `path` starts with "/" ("/index.html"); no value means there is no such page.
using PageSource = std::function<std::optional<std::string>(std::string_view path)>;

// Pages of a registered GResource under `prefix` (e.g. "/org/zolvane/desktop/pages").
PageSource gresource_pages(std::string prefix);

// The MIME type our page server sends for a path, by its extension.
std::string_view page_mime_type(std::string_view path);

} // namespace zolvane::platform
