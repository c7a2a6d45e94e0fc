/*
 * Maps quiet spans to their stored names and back, works out when a chosen span ends, and converts
 * DoNotDisturb to and from its state-file JSON. choose_quiet makes a value from a choice and the
 * current time, and active checks it against the clock. do_not_disturb_to_state and
 * do_not_disturb_from_state round-trip that value, and any stored value that cannot be read comes
 * back as off.
 */
#include "core/desktop/do_not_disturb.hpp"

namespace zolvane {

namespace {

constexpr std::time_t one_hour = 60 * 60;
constexpr int morning_hour = 8;

} // namespace

// Names come from quiet_span_name, so the two stay in step.
std::optional<QuietSpan> quiet_span_from_name(std::string_view name) {
    for (auto span : {QuietSpan::off, QuietSpan::until_switched_off, QuietSpan::one_hour,
                      QuietSpan::until_tomorrow})
        if (quiet_span_name(span) == name)
            return span;
    return std::nullopt;
}

std::string_view quiet_span_name(QuietSpan span) {
    switch (span) {
    case QuietSpan::off:
        return "off";
    case QuietSpan::until_switched_off:
        return "on";
    case QuietSpan::one_hour:
        return "hour";
    case QuietSpan::until_tomorrow:
        return "tomorrow";
    }
    // Reached only by a value outside the four enumerators.
    return "off";
}

bool DoNotDisturb::active(std::time_t now) const {
    // The end is exclusive: with until at 5000, the value is active at 4999 and off at 5000.
    return on && (!until || now < *until);
}

std::time_t tomorrow_morning(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // A day past the month's end is normalised by mktime: 31 January becomes 1 February 08:00. A
    // choice made at 02:00 still ends the next day, not the same morning.
    local.tm_mday += 1;
    local.tm_hour = morning_hour;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1; // the clock change, if any, is mktime's to apply
    return std::mktime(&local);
}

DoNotDisturb choose_quiet(QuietSpan span, std::time_t now) {
    switch (span) {
    case QuietSpan::off:
        return {};
    case QuietSpan::until_switched_off:
        return {true, std::nullopt, span};
    case QuietSpan::one_hour:
        // For example, now 1000 gives an end of 4600.
        return {true, now + one_hour, span};
    case QuietSpan::until_tomorrow:
        return {true, tomorrow_morning(now), span};
    }
    return {};
}

DoNotDisturb do_not_disturb_from_state(const nlohmann::json& stored) {
    if (!stored.is_object())
        return {};
    const auto on = stored.find("on");
    // A missing, non-boolean or false "on" means off.
    if (on == stored.end() || !on->is_boolean() || !on->get<bool>())
        return {};
    const auto until = stored.find("until");
    DoNotDisturb value{true, std::nullopt, QuietSpan::until_switched_off};
    // An integer end makes it timed, with one_hour as the span until "span" says otherwise; an end
    // of any other type, such as 1.5 or a string, makes the whole value off.
    if (until != stored.end() && !until->is_null()) {
        if (!until->is_number_integer())
            return {};
        value.until = static_cast<std::time_t>(until->get<std::int64_t>());
        value.span = QuietSpan::one_hour;
    }
    const auto span = stored.find("span");
    // The stored name is used only when it agrees with the end: "on" only without an end, "hour"
    // or "tomorrow" only with one, and "off" never. {"on":true,"until":5,"span":"on"} keeps
    // one_hour.
    if (span != stored.end() && span->is_string())
        if (auto named = quiet_span_from_name(span->get<std::string>());
            named && *named != QuietSpan::off &&
            (*named == QuietSpan::until_switched_off) == !value.until)
            value.span = *named;
    return value;
}

nlohmann::json do_not_disturb_to_state(const DoNotDisturb& value) {
    // Off is stored as null, which do_not_disturb_from_state reads back as off because it is not
    // an object.
    if (!value.on)
        return nullptr;
    return nlohmann::json{{"on", true},
                          {"until", value.until
                                        ? nlohmann::json(static_cast<std::int64_t>(*value.until))
                                        : nlohmann::json(nullptr)},
                          {"span", std::string(quiet_span_name(value.span))}};
}

} // namespace zolvane
