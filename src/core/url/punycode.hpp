#pragma once
// Punycode (RFC 3492), the encoding inside "xn--" labels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

// Encodes code points to the ASCII text after "xn--"; none on overflow.
std::optional<std::string> punycode_encode(const std::vector<char32_t>& input);

// Decodes the text after "xn--"; none when it is not valid Punycode.
std::optional<std::vector<char32_t>> punycode_decode(std::string_view input);

} // namespace zolvane
