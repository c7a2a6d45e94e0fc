#pragma once
// The user agent of the content view.

#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

// The host name as the operating system gives it: the whole 256-byte buffer, zero bytes
// included, or nothing when the question fails.
std::optional<std::string> raw_host_name();

// " (host=build-01.lan)" for a name that is 1 to 253 bytes of ASCII letters, digits, ".", "-"
// and "_" after the bytes up to the first zero byte are decoded and trimmed; "" otherwise.
std::string host_suffix(std::optional<std::string_view> raw_host_name);

// "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0
// Safari/605.1.15 ZolvaneDesktop/<version>" followed by the host suffix.
std::string content_user_agent(std::optional<std::string_view> raw_host_name);

} // namespace zolvane
