#pragma once
// Whether the program looks for new versions by itself: the user's switch (our state key
// "updates"), under the administrator's preset and lock.

#include "core/result.hpp"
#include "lib/app/app_state.hpp"

namespace zolvane {

inline constexpr const char* updates_state_key = "updates";

// On when nobody chose otherwise. Any thread.
bool updates_enabled(App& app);
// Saves the user's switch; refused when the administrator locked it. Any thread.
Result<void> set_updates_enabled(App& app, bool on);

} // namespace zolvane
