/*
 * Paces theme reports. report passes a change at once unless one was applied within the interval;
 * in that case it keeps the report as the one waiting. due() gives when take() should apply it.
 */
#include "core/theme/theme_report_gate.hpp"

namespace zolvane {

std::optional<Theme> ThemeReportGate::report(Theme theme, Theme current, Clock::time_point now) {
    // While a report waits, each new one replaces it unchecked. m_waiting is only ever set after
    // m_last_applied, so due() may dereference it.
    if (m_waiting) {
        m_waiting = theme; // the last report wins, even one back to the current theme
        return std::nullopt;
    }
    if (theme == current)
        return std::nullopt;
    if (m_last_applied && now - *m_last_applied < m_interval) {
        m_waiting = theme;
        return std::nullopt;
    }
    m_last_applied = now;
    return theme;
}

std::optional<ThemeReportGate::Clock::time_point> ThemeReportGate::due() const {
    if (!m_waiting)
        return std::nullopt;
    return *m_last_applied + m_interval;
}

std::optional<Theme> ThemeReportGate::take(Clock::time_point now) {
    const auto waiting = m_waiting;
    if (waiting)
        m_last_applied = now;
    m_waiting.reset();
    return waiting;
}

} // namespace zolvane
