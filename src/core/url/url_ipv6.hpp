#pragma once
// IPv6 hosts of URLs: parsing (compression, embedded IPv4) and the compressed serialisation.

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolvane {

using Ipv6Address = std::array<std::uint16_t, 8>;

// `input` is the text between the brackets. Fails with "invalid IPv6 address".
Result<Ipv6Address> parse_ipv6(std::string_view input);

// Without brackets, lower-case hex, the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const Ipv6Address& address);

} // namespace zolvane
