#pragma once
// The server page's unread count as the desktop shows it: read from a document title that
// starts with "(N) ", and the short text drawn on the tray icon.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

// The largest count kept; larger ones are taken as this.
inline constexpr std::int64_t unread_count_limit = 1'000'000;

// N of a title that starts with "(" and decimal digits, then ") " (at least one digit, no
// sign or spaces inside); none for every other title. "(0) Inbox" gives 0.
std::optional<std::int64_t> unread_count_from_title(std::string_view title);

// The text on the tray icon: empty for 0 or less, "1" to "9", then "9+".
std::string unread_badge_text(std::int64_t count);

// A count the page gave through the Badging API, as a number from script: none when it is
// not a whole number from 0 to 2^53, else at most unread_count_limit.
std::optional<std::int64_t> unread_count_from_badge(double value);

} // namespace zolvane
