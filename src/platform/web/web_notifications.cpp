#include "platform/web/web_notifications.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zolvane::platform {

namespace {

constexpr const char* script_key = "notification-gate-script";
// A page's notifications that reach the desktop: a few at once, then about three a second.
constexpr unsigned notifications_at_once = 3;
constexpr auto notification_interval = std::chrono::milliseconds(333);
// Shown ones kept for their clicks and closes; the oldest beyond this is let go.
constexpr std::size_t max_kept_notifications = 64;

struct OriginList {
    GList* list = nullptr;
    explicit OriginList(const std::vector<std::string>& origins) {
        for (const auto& origin : origins) {
            if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str()))
                list = g_list_prepend(list, made);
        }
    }
    ~OriginList() {
        g_list_free_full(list, [](gpointer origin) {
            webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
        });
    }
    OriginList(const OriginList&) = delete;
    OriginList& operator=(const OriginList&) = delete;
};

} // namespace

std::string notification_gate_script(const std::vector<std::string>& granted) {
    // The granted origin's own answer is the engine's permission (granted while it lasts); the
    // engine's request would go to the view, which cannot tell which frame asked.
    return "(() => {\n"
           "  const granted = " +
           nlohmann::json(granted).dump() +
           ";\n"
           "  if (typeof Notification !== 'function') return;\n"
           "  const mine = granted.includes(location.origin);\n"
           "  const current = () =>\n"
           "    mine && Notification.permission === 'granted' ? 'granted' : 'denied';\n"
           "  const request = (callback) => {\n"
           "    const answer = current();\n"
           "    if (typeof callback === 'function') callback(answer);\n"
           "    return Promise.resolve(answer);\n"
           "  };\n"
           "  try {\n"
           "    if (!mine) Object.defineProperty(Notification, 'permission', {get: current});\n"
           "    Object.defineProperty(Notification, 'requestPermission', {value: request});\n"
           "  } catch (error) {}\n"
           "})();\n";
}

WebNotifications::WebNotifications(WebKitWebContext* context, DesktopNotifier& notifier,
                                   WebNotificationOptions options)
    : m_context(context), m_notifier(notifier), m_options(std::move(options)) {
    m_initialize = SignalConnection(
        context, g_signal_connect(context, "initialize-notification-permissions",
                                  G_CALLBACK(&WebNotifications::on_initialize), this));
}

WebNotifications::~WebNotifications() {
    if (m_withdraw_source)
        g_source_remove(m_withdraw_source);
    for (WebKitWebView* view : m_views) {
        g_signal_handlers_disconnect_by_data(view, this);
        g_object_weak_unref(G_OBJECT(view), &WebNotifications::on_view_gone, this);
    }
    for (auto& shown : m_shown)
        m_notifier.forget(shown.handle);
}

void WebNotifications::on_initialize(WebKitWebContext*, gpointer self) {
    static_cast<WebNotifications*>(self)->initialize_context();
}

void WebNotifications::initialize_context() {
    OriginList allowed(m_granted);
    OriginList disallowed(m_denied);
    webkit_web_context_initialize_notification_permissions(m_context, allowed.list,
                                                           disallowed.list);
}

void WebNotifications::set_permissions(std::vector<std::string> granted,
                                       std::vector<std::string> denied) {
    m_granted = std::move(granted);
    m_denied = std::move(denied);
    // For web processes made from now on; pages of the running ones follow the script.
    initialize_context();
    for (WebKitWebView* view : m_views)
        install_script(view);
}

void WebNotifications::attach(WebKitWebView* view) {
    if (!m_views.insert(view).second)
        return;
    g_object_weak_ref(G_OBJECT(view), &WebNotifications::on_view_gone, this);
    g_signal_connect(view, "show-notification", G_CALLBACK(&WebNotifications::on_show), this);
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(&WebNotifications::on_permission_request), this);
    install_script(view);
}

void WebNotifications::renew_web_process(WebKitWebView* view) {
    if (view)
        webkit_web_view_terminate_web_process(view);
}

gboolean WebNotifications::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                                 gpointer) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return FALSE;
    // The request does not say which frame asked: a frame of another origin (or a blank
    // document it made) would be granted for the page around it. The granted origin has its
    // permission from the start and never needs to ask.
    webkit_permission_request_deny(request);
    return TRUE;
}

void WebNotifications::on_view_gone(gpointer data, GObject* view) {
    auto* self = static_cast<WebNotifications*>(data);
    self->m_views.erase(reinterpret_cast<WebKitWebView*>(view));
    self->m_rates.erase(reinterpret_cast<WebKitWebView*>(view));
}

void WebNotifications::install_script(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (!manager)
        return;
    if (auto* old = static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(view), script_key)))
        webkit_user_content_manager_remove_script(manager, old);
    const std::string source = notification_gate_script(m_granted);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    g_object_set_data_full(G_OBJECT(view), script_key, script, [](gpointer data) {
        webkit_user_script_unref(static_cast<WebKitUserScript*>(data));
    });
}

gboolean WebNotifications::on_show(WebKitWebView* view, WebKitNotification* notification,
                                   gpointer self) {
    static_cast<WebNotifications*>(self)->show(view, notification);
    // Handled: the engine must not show it a second time its own way.
    return TRUE;
}

std::list<WebNotifications::Shown>::iterator
WebNotifications::find(WebKitNotification* notification) {
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it)
        if (it->notification.get() == notification)
            return it;
    return m_shown.end();
}

void WebNotifications::show(WebKitWebView* view, WebKitNotification* notification) {
    auto rate = m_rates.try_emplace(view, notifications_at_once, notification_interval).first;
    if ((m_options.accept && !m_options.accept(view)) ||
        !rate->second.take(RateGate::Clock::now())) {
        // Not shown; closed at once so that the engine and the page let go of it too.
        auto held = retain(notification);
        webkit_notification_close(notification);
        return;
    }
    const char* tag_text = webkit_notification_get_tag(notification);
    const std::string tag = tag_text ? tag_text : "";
    DesktopNotifier::Handle replaces = 0;
    if (!tag.empty()) {
        // The engine withdrew the earlier one of this tag just before: it is replaced instead.
        for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
            if (it->tag == tag) {
                replaces = it->handle;
                m_shown.erase(it);
                break;
            }
        }
    }
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    DesktopNotification desktop;
    desktop.app_name = m_options.app_name;
    desktop.app_icon = m_options.app_icon;
    desktop.desktop_entry = m_options.desktop_entry;
    desktop.summary = title ? title : "";
    desktop.body = body ? body : "";
    desktop.actions = {{"default", m_options.click_label}};
    desktop.on_action = [this, notification](const std::string& key) {
        if (key != "default" || find(notification) == m_shown.end())
            return;
        webkit_notification_clicked(notification);
        if (m_options.on_clicked)
            m_options.on_clicked();
    };
    desktop.on_closed = [this, notification] {
        auto found = find(notification);
        if (found == m_shown.end())
            return;
        auto owned = std::move(found->notification);
        m_shown.erase(found);
        // Tells the page (its onclose); nothing of ours is left to withdraw.
        webkit_notification_close(owned.get());
    };
    const auto handle = m_notifier.notify(std::move(desktop), replaces);
    if (handle == 0)
        return; // no bus: nothing shown, and the page is told nothing
    // What the page never closes and the desktop never reports closed is not kept forever.
    while (m_shown.size() >= max_kept_notifications) {
        m_notifier.forget(m_shown.front().handle);
        m_shown.pop_front();
    }
    auto& shown = m_shown.emplace_back();
    shown.notification = retain(notification);
    shown.handle = handle;
    shown.tag = tag;
    shown.closed = SignalConnection(
        notification, g_signal_connect(notification, "closed",
                                       G_CALLBACK(&WebNotifications::on_page_closed), this));
    if (m_options.on_shown)
        m_options.on_shown();
}

void WebNotifications::on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<WebNotifications*>(data);
    auto found = self->find(notification);
    if (found == self->m_shown.end())
        return;
    // A new one of the same tag may follow at once; the desktop's is withdrawn only if not.
    found->closed_by_page = true;
    if (!self->m_withdraw_source)
        self->m_withdraw_source = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<WebNotifications*>(data);
                self->m_withdraw_source = 0;
                self->withdraw_closed();
                return G_SOURCE_REMOVE;
            },
            self, nullptr);
}

void WebNotifications::withdraw_closed() {
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->closed_by_page) {
            m_notifier.close(it->handle);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zolvane::platform
