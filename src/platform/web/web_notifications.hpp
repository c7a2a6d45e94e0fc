#pragma once
// Web Notifications in our views: which origins may show them (the web context's own
// permission table, and a document-start script that makes every other frame read "denied"),
// and each shown one forwarded to the desktop as a desktop notification. Main thread only.

#include "core/desktop/rate_gate.hpp"
#include "platform/desktop/desktop_notifier.hpp"
#include "platform/runtime/glib_handle.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zolvane::platform {

struct WebNotificationOptions {
    std::string app_name;
    std::string app_icon;
    std::string desktop_entry;
    std::string click_label; // the label of the click action, where the desktop shows one
    // Whether a notification of this view may go out now; false drops it without a word.
    std::function<bool(WebKitWebView*)> accept;
    // After one went out, and after the user clicked one (once the page's handler ran).
    std::function<void()> on_shown;
    std::function<void()> on_clicked;
};

class WebNotifications {
public:
    WebNotifications(WebKitWebContext* context, DesktopNotifier& notifier,
                     WebNotificationOptions options);
    ~WebNotifications();
    WebNotifications(const WebNotifications&) = delete;
    WebNotifications& operator=(const WebNotifications&) = delete;

    // `granted` origins ("https://chat.example.org") may show notifications without asking;
    // `denied` origins and all others may not. Takes effect from each page's next load.
    void set_permissions(std::vector<std::string> granted, std::vector<std::string> denied);

    // Forwards the view's notifications (a few a second at most), installs the permission
    // script in it and denies its notification permission requests (granted origins never ask).
    void attach(WebKitWebView* view);
    // Ends the view's web process, so that its next page starts in a new one that knows the
    // current permissions (a running process keeps those it started with).
    static void renew_web_process(WebKitWebView* view);
    // How many shown notifications it keeps for their clicks and closes.
    std::size_t kept() const { return m_shown.size(); }

private:
    struct Shown {
        GObjectPtr<WebKitNotification> notification;
        DesktopNotifier::Handle handle = 0;
        std::string tag;
        bool closed_by_page = false;
        SignalConnection closed;
    };
    static void on_initialize(WebKitWebContext* context, gpointer self);
    static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
    static void on_page_closed(WebKitNotification* notification, gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);
    static void on_view_gone(gpointer self, GObject* view);
    void initialize_context();
    void install_script(WebKitWebView* view);
    void show(WebKitWebView* view, WebKitNotification* notification);
    void withdraw_closed();
    std::list<Shown>::iterator find(WebKitNotification* notification);

    WebKitWebContext* m_context;
    DesktopNotifier& m_notifier;
    WebNotificationOptions m_options;
    std::vector<std::string> m_granted;
    std::vector<std::string> m_denied;
    std::set<WebKitWebView*> m_views;
    std::list<Shown> m_shown;
    std::map<WebKitWebView*, RateGate> m_rates; // per view: what one page may send

    guint m_withdraw_source = 0;
    SignalConnection m_initialize;
};

// The document-start script that makes pages outside `granted` read "denied" and never ask,
// and answers the granted origin's requests with its permission.
std::string notification_gate_script(const std::vector<std::string>& granted);

} // namespace zolvane::platform
