#pragma once
// What of a mailto address reaches the mail program: the address and the headers to, cc, bcc,
// subject and body. Any other header (attach=, a file to send along) is dropped.

#include "core/url/url.hpp"

#include <optional>
#include <string>

namespace zolvane {

// The address to hand on, or none when `url` is no mailto address. An address part that would
// read as headers once decoded ("?", "&") or holds control characters is dropped; kept headers
// keep their order and their encoding.
std::optional<std::string> mail_link_to_open(const Url& url);

} // namespace zolvane
