#pragma once
// IPv4 hosts of URLs: the lenient forms ("0x7f.1", "017700000001") and their serialisation.

#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zolvane {

// Whether a domain's last label makes it an IPv4 address (and so must parse as one).
bool ends_in_a_number(std::string_view domain);

// Fails with "invalid IPv4 address".
Result<std::uint32_t> parse_ipv4(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

} // namespace zolvane
