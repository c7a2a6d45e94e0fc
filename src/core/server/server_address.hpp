#pragma once
// Turning the server address a user typed into the origin that is stored and shown.

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace zolvane {

// "scheme://host" or "scheme://host:port" (the port only when it is not the scheme's
// default), scheme http or https, host in the URL parser's normal form. "https://" is assumed
// when the text names no scheme. Fails with the text the user is shown.
Result<std::string> normalize_server_address(std::string_view typed);

} // namespace zolvane
