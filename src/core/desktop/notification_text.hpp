#pragma once
// What of a page's notification text goes to the desktop: plain text cut to a size the
// notification service and the bus are made for, escaped where the service reads markup.

#include <cstddef>
#include <string>
#include <string_view>

namespace zolvane {

inline constexpr std::size_t max_notification_summary_bytes = 256;
inline constexpr std::size_t max_notification_body_bytes = 4096;

// `text` as well-formed UTF-8 (ill-formed bytes become U+FFFD) of at most `max_bytes` bytes,
// cut between characters; a cut text ends in "…" (counted in `max_bytes`, at least 3).
// Looks at no more of `text` than it keeps.
std::string cut_notification_text(std::string_view text, std::size_t max_bytes);

// `text` for a service that reads the body as markup: "&", "<" and ">" show as typed.
std::string escape_notification_markup(std::string_view text);

} // namespace zolvane
