#pragma once
// The host parser of URLs: IPv6 in brackets, opaque hosts of non-special schemes, and domains
// (international names to ASCII, IPv4 in all its forms).

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace zolvane {

// Returns the serialised host. `input` is valid UTF-8; `opaque` is true for non-special schemes.
Result<std::string> parse_host(std::string_view input, bool opaque);

} // namespace zolvane
