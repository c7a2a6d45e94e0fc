#include "lib/desktop/do_not_disturb.hpp"

#include "lib/app/native_text.hpp"
#include "lib/desktop/desktop_commands.hpp"
#include "lib/desktop/notifications.hpp"
#include "platform/runtime/main_thread.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zolvane {

namespace {

constexpr const char* item_toggle = "dnd";
constexpr const char* item_hour = "dnd_hour";
constexpr const char* item_tomorrow = "dnd_tomorrow";

std::vector<platform::MenuItemHandle> g_items;
guint g_end_timer = 0;

std::time_t now() {
    return std::time(nullptr);
}

void refresh_menu_items(App& app) {
    if (!g_items.empty())
        platform::set_menu_item_checked(g_items.front(), quiet_now(app));
}

gboolean on_end(gpointer data) {
    g_end_timer = 0;
    auto& app = *static_cast<App*>(data);
    const DoNotDisturb stored =
        do_not_disturb_from_state(app.state().get(do_not_disturb_state_key));
    if (stored.on && stored.until && *stored.until > now()) {
        start_do_not_disturb(app); // woke early (the clock moved): wait again
        return G_SOURCE_REMOVE;
    }
    if (stored.on)
        (void)app.state().set(do_not_disturb_state_key, nullptr);
    refresh_menu_items(app);
    report_desktop(app);
    return G_SOURCE_REMOVE;
}

// One timer for the stored end, if any.
void schedule_end(App& app) {
    if (g_end_timer) {
        g_source_remove(g_end_timer);
        g_end_timer = 0;
    }
    const DoNotDisturb stored =
        do_not_disturb_from_state(app.state().get(do_not_disturb_state_key));
    if (!stored.on || !stored.until)
        return;
    const std::time_t left = std::max<std::time_t>(*stored.until - now(), 0);
    // Whole seconds, rounded up, so that the end has passed when it fires.
    g_end_timer = g_timeout_add_seconds(
        static_cast<guint>(std::min<std::time_t>(left + 1, 86400 * 2)), &on_end, &app);
}

} // namespace

DoNotDisturb do_not_disturb(App& app) {
    const DoNotDisturb stored =
        do_not_disturb_from_state(app.state().get(do_not_disturb_state_key));
    return stored.active(now()) ? stored : DoNotDisturb{};
}

bool quiet_now(App& app) {
    return do_not_disturb(app).on;
}

Result<void> choose_do_not_disturb(App& app, QuietSpan span) {
    auto saved = app.state().set(do_not_disturb_state_key,
                                 do_not_disturb_to_state(choose_quiet(span, now())));
    platform::run_on_main_and_wait([&app] {
        schedule_end(app);
        refresh_menu_items(app);
    });
    report_desktop(app);
    return saved;
}

void start_do_not_disturb(App& app) {
    if (auto* notifier = desktop_notifier())
        notifier->set_hold_back([&app] { return quiet_now(app); });
    schedule_end(app);
}

std::vector<platform::MenuItemSpec> do_not_disturb_menu_items(App& app) {
    platform::MenuItemSpec toggle{item_toggle, native_text("Do not disturb"), true};
    toggle.checked = quiet_now(app);
    return {toggle,
            {item_hour, native_text("Do not disturb for 1 hour"), true},
            {item_tomorrow, native_text("Do not disturb until tomorrow"), true}};
}

void keep_do_not_disturb_menu_items(std::vector<platform::MenuItemHandle> items) {
    g_items = std::move(items);
}

bool handle_do_not_disturb_menu_event(App& app, const std::string& id) {
    if (id == item_toggle)
        (void)choose_do_not_disturb(app, quiet_now(app) ? QuietSpan::off
                                                        : QuietSpan::until_switched_off);
    else if (id == item_hour)
        (void)choose_do_not_disturb(app, QuietSpan::one_hour);
    else if (id == item_tomorrow)
        (void)choose_do_not_disturb(app, QuietSpan::until_tomorrow);
    else
        return false;
    return true;
}

} // namespace zolvane
