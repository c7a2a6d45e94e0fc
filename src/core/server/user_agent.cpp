/*
 * Builds the content view's user agent string, which ends in a host tag made from the operating
 * system's host name when that name passes a strict character check. raw_host_name returns
 * gethostname's buffer untouched, and host_suffix cuts, decodes, trims and checks it.
 */
#include "core/server/user_agent.hpp"

#include "core/agent_records/status.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unistd.h>

namespace zolvane {

namespace {

constexpr std::size_t host_name_buffer_size = 256;
constexpr std::size_t longest_host_name = 253;

bool is_host_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

} // namespace

std::optional<std::string> raw_host_name() {
    // The buffer starts zero-filled, so a shorter name is followed by zero bytes; a name that
    // fills all 256 bytes has none.
    std::string buffer(host_name_buffer_size, '\0');
    if (gethostname(buffer.data(), buffer.size()) != 0)
        return std::nullopt;
    return buffer;
}

std::string host_suffix(std::optional<std::string_view> raw_host_name) {
    if (!raw_host_name)
        return {};
    std::string_view bytes = *raw_host_name;
    // find returns npos when there is no zero byte, and substr then keeps the whole text.
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::string name = trim_unicode_whitespace(decode_utf8_lossy(bytes));
    // Any character outside the set, including a non-ASCII letter left by decoding, drops the
    // whole suffix instead of being filtered out.
    if (name.empty() || name.size() > longest_host_name ||
        !std::ranges::all_of(name, is_host_name_character))
        return {};
    return fmt::format(" (host={})", name);
}

std::string content_user_agent(std::optional<std::string_view> raw_host_name) {
    return fmt::format("Mozilla/5.0 ({}) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
                       "Safari/605.1.15 ZolvaneDesktop/{}{}",
                       "X11; Linux x86_64", app_version, host_suffix(raw_host_name));
}

} // namespace zolvane
