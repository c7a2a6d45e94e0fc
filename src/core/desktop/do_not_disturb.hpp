#pragma once
// "Do not disturb": notifications are held back until the user switches it off, or until a
// chosen moment. Kept in our state file under its own key as {"on": true, "until": seconds
// since the epoch or null, "span": the choice's name}.

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string_view>

namespace zolvane {

inline constexpr const char* do_not_disturb_state_key = "do_not_disturb";

// How long the user wants it: until switched off, for an hour, until tomorrow morning.
enum class QuietSpan { off, until_switched_off, one_hour, until_tomorrow };

// "off", "on", "hour", "tomorrow"; none for anything else.
std::optional<QuietSpan> quiet_span_from_name(std::string_view name);
std::string_view quiet_span_name(QuietSpan span);

struct DoNotDisturb {
    bool on = false;
    std::optional<std::time_t> until; // none: until switched off
    QuietSpan span = QuietSpan::off;  // what the user chose

    // On at `now`: switched on, and its end (if any) is still to come.
    bool active(std::time_t now) const;
    bool operator==(const DoNotDisturb&) const = default;
};

// Tomorrow at 08:00 local time, seen from `now`.
std::time_t tomorrow_morning(std::time_t now);

// What choosing `span` at `now` gives.
DoNotDisturb choose_quiet(QuietSpan span, std::time_t now);

// The stored value (anything unreadable is off) and the value to store (null when off).
DoNotDisturb do_not_disturb_from_state(const nlohmann::json& stored);
nlohmann::json do_not_disturb_to_state(const DoNotDisturb& value);

} // namespace zolvane
