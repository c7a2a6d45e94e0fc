#pragma once
// Paces the theme reports of a server page: a page may flip its look as often as it likes, but
// each accepted change is saved, repainted and sent to both pages. The first change after a
// quiet spell passes at once; later ones wait for the interval, and only the last one waiting
// is applied, so the look always ends where the page ended.

#include "core/theme/theme.hpp"

#include <chrono>
#include <optional>

namespace zolvane {

class ThemeReportGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThemeReportGate(Clock::duration interval) : m_interval(interval) {}

    // A report of `theme` at `now` while `current` is the applied theme: the theme to apply at
    // once, if any. Otherwise the report waits (see due()), or is dropped when it changes
    // nothing or equals the one waiting.
    std::optional<Theme> report(Theme theme, Theme current, Clock::time_point now);

    // When the waiting report is to be applied; none when nothing waits.
    std::optional<Clock::time_point> due() const;

    // The waiting report, taken at `now` (at or after due()); it counts as applied then.
    std::optional<Theme> take(Clock::time_point now);

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last_applied;
    std::optional<Theme> m_waiting;
};

} // namespace zolvane
