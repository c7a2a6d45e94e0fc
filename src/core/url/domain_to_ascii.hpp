#pragma once
// Domain to ASCII for URL hosts: UTS #46 processing, non-transitional, CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false, VerifyDnsLength=false.

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace zolvane {

// `domain` is valid UTF-8. Fails with "invalid international domain name". The result may
// still hold forbidden domain code points: the host parser checks those.
Result<std::string> domain_to_ascii(std::string_view domain);

} // namespace zolvane
