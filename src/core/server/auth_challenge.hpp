#pragma once
// The challenge of a server's or proxy's answer 401 or 407 (`WWW-Authenticate`,
// `Proxy-Authenticate`): the scheme it asks for and the realm it names.

#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

struct AuthChallenge {
    std::string scheme; // as the header words it: "Basic", "Digest", …
    std::string realm;  // empty when the challenge names none
};

// The first challenge of a header's value; none when the value holds no scheme.
std::optional<AuthChallenge> parse_auth_challenge(std::string_view value);

} // namespace zolvane
