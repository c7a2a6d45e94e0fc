/*
 * Clicked launches always pass; an unclicked one passes only once a full interval has gone since
 * the last unclicked one allowed.
 */
#include "core/desktop/opener_pace.hpp"

namespace zolvane {

bool OpenerPace::allow(bool clicked, Clock::time_point now) {
    if (clicked)
        return true;
    if (m_last_unclicked && now - *m_last_unclicked < m_interval)
        return false;
    m_last_unclicked = now;
    return true;
}

} // namespace zolvane
