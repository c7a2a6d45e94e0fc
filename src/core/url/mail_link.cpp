/*
 * Rebuilds a mailto link for the mail program from the parsed URL's path and query. The address is
 * kept only when it is plain, and only the listed header fields are copied, in their original
 * order.
 */
#include "core/url/mail_link.hpp"

#include "core/url/percent_encoding.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zolvane {

namespace {

constexpr std::array kept_headers{"to", "cc", "bcc", "subject", "body"};

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

bool is_kept(std::string_view field) {
    const auto equals = field.find('=');
    // A field without "=" is all name. The name is decoded and lowercased before matching, so
    // "SUBJECT=x" counts as a subject field.
    const std::string name = lower(percent_decode(field.substr(0, equals)));
    return std::ranges::any_of(kept_headers, [&](const char* kept) { return name == kept; });
}

bool is_plain_address(const std::string& decoded) {
    return std::ranges::none_of(
        decoded, [](unsigned char c) { return c == '?' || c == '&' || c < 0x20 || c == 0x7f; });
}

} // namespace

std::optional<std::string> mail_link_to_open(const Url& url) {
    if (url.scheme() != "mailto")
        return std::nullopt;
    std::string result = "mailto:";
    const std::string address = url.path();
    // The check runs on the decoded address, but the encoded form is what gets appended.
    if (is_plain_address(percent_decode(address)))
        result += address;
    std::string headers;
    if (const auto& query = url.query()) {
        std::string_view rest(*query);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const std::string_view field = rest.substr(0, amp);
            // Empty fields, as from "&&" or a trailing "&", are skipped; the first kept field
            // opens with "?".
            if (!field.empty() && is_kept(field)) {
                headers += headers.empty() ? "?" : "&";
                headers += field;
            }
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        }
    }
    return result + headers;
}

} // namespace zolvane
