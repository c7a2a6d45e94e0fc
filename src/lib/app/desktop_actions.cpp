/*
 * Carries out the launcher's actions, and holds the first start's action in one slot guarded by a
 * mutex. That action stays there until take_start_action empties it, so it runs once.
 */
#include "lib/app/desktop_actions.hpp"

#include "lib/app/quitting.hpp"
#include "lib/updates/updates.hpp"
#include "lib/window/main_window.hpp"

#include <mutex>
#include <utility>

namespace zolvane {

namespace {

std::mutex g_lock;
std::optional<DesktopAction> g_start_action;

} // namespace

void run_desktop_action(App& app, DesktopAction action) {
    // With no default, a value outside the three cases does nothing.
    switch (action) {
    case DesktopAction::settings:
        (void)open_main(app, std::nullopt);
        break;
    case DesktopAction::check_updates:
        start_interactive_update_check(app);
        break;
    case DesktopAction::quit:
        request_quit(app);
        break;
    }
}

void set_start_action(std::optional<DesktopAction> action) {
    std::lock_guard guard(g_lock);
    g_start_action = action;
}

std::optional<DesktopAction> take_start_action() {
    std::lock_guard guard(g_lock);
    // Returns the stored action and leaves none, so a second take gets none.
    return std::exchange(g_start_action, std::nullopt);
}

} // namespace zolvane
