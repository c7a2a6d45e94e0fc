#include "lib/desktop/notifications.hpp"

#include "core/desktop/app_info.hpp"
#include "core/url/url.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/app/native_text.hpp"
#include "lib/app/shell_config.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/window/attention.hpp"
#include "lib/window/main_window.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/web/web_notifications.hpp"
#include "platform/window/shell.hpp"

#include <memory>

namespace zolvane {

namespace {

// Both live until the process ends, like the shell whose context they use.
std::unique_ptr<platform::DesktopNotifier> g_notifier;
std::unique_ptr<platform::WebNotifications> g_web_notifications;

std::optional<Origin> server_origin(App& app) {
    const auto server = app.settings.copy().server;
    if (!server)
        return std::nullopt;
    auto parsed = Url::parse(*server);
    if (!parsed || parsed->origin().opaque)
        return std::nullopt;
    return parsed->origin();
}

// The view shows a page of the saved server, and the switch is on.
bool may_notify(App& app, WebKitWebView* view) {
    if (!view || view != main_view(content_view_label) || !notifications_enabled(app))
        return false;
    const auto origin = server_origin(app);
    const char* uri = webkit_web_view_get_uri(view);
    auto page = uri ? Url::parse(uri) : Result<Url>(fail("no page"));
    return origin && page && same_origin(page->origin(), *origin);
}

void apply_permissions(App& app) {
    if (!g_web_notifications)
        return;
    std::vector<std::string> granted;
    if (notifications_enabled(app))
        if (const auto origin = server_origin(app))
            granted.push_back(origin->serialize());
    // Our own pages never; any other origin is never granted either (see the gate script).
    g_web_notifications->set_permissions(std::move(granted), {page_origin});
}

} // namespace

bool notifications_enabled(App& app) {
    std::optional<bool> chosen;
    const auto stored = app.state().get(notifications_state_key);
    if (stored.is_object()) {
        const auto enabled = stored.find("enabled");
        if (enabled != stored.end() && enabled->is_boolean())
            chosen = enabled->get<bool>();
    }
    return effective_switch(chosen, managed_defaults().notifications,
                            is_managed_lock(ManagedChoice::notifications), true);
}

Result<void> set_notifications_enabled(App& app, bool on) {
    auto saved = app.state().set(notifications_state_key, nlohmann::json{{"enabled", on}});
    notifications_follow_server(app);
    return saved;
}

void start_notifications(App& app) {
    if (g_web_notifications)
        return;
    g_notifier = std::make_unique<platform::DesktopNotifier>();
    platform::WebNotificationOptions options;
    options.app_name = product_name;
    options.app_icon = app_id;
    options.desktop_entry = app_id;
    options.click_label = native_text("Open Zolvane");
    options.accept = [&app](WebKitWebView* view) {
        const bool accepted = may_notify(app, view);
        if (!accepted)
            log_event("notification refused: not a page of the saved server, or switched off");
        return accepted;
    };
    options.on_shown = [] {
        request_attention();
    };
    options.on_clicked = [&app] {
        show_main(app);
        clear_attention();
    };
    auto& web = platform::Shell::get().web();
    g_web_notifications = std::make_unique<platform::WebNotifications>(web.context(), *g_notifier,
                                                                       std::move(options));
    apply_permissions(app);
    web.add_view_created_hook([](WebKitWebView* view) {
        if (g_web_notifications)
            g_web_notifications->attach(view);
    });
}

void notifications_follow_server(App& app) {
    platform::run_on_main_and_wait([&app] { apply_permissions(app); });
}

void notifications_follow_new_server(App& app) {
    platform::run_on_main_and_wait([&app] {
        apply_permissions(app);
        platform::WebNotifications::renew_web_process(main_view(content_view_label));
    });
}

platform::DesktopNotifier* desktop_notifier() {
    return g_notifier.get();
}

} // namespace zolvane
