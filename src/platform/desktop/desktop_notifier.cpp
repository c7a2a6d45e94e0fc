/*
 * Sends notifications to the freedesktop service on the session bus and tracks each under a local
 * handle plus the server id that Notify returns. The constructor fetches the bus asynchronously.
 * on_bus then subscribes to three service signals and asks for capabilities, and notifications
 * made before that answer wait in m_waiting until send_waiting sends them. A replacement or close
 * asked for before a server id is known is carried out in got_id. Every asynchronous callback
 * holds a copy of m_self, which the destructor nulls, so late answers find no notifier to touch.
 */
#include "platform/desktop/desktop_notifier.hpp"

#include "core/desktop/notification_text.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/window/activation_token.hpp"

#include <algorithm>
#include <utility>

namespace zolvane::platform {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// A service that does not answer must not keep calls around for long.
constexpr int call_timeout_ms = 10000;

using Token = std::shared_ptr<DesktopNotifier*>;

// The heap data of one pending call: who asked, and for which handle.
struct CallData {
    // Keeps the shared pointer until the Notify answer, so the callback can tell whether the
    // notifier still exists.
    Token self;
    DesktopNotifier::Handle handle = 0;
};

} // namespace

// m_self points at this object and is copied into every callback; the destructor nulls what it
// points at.
DesktopNotifier::DesktopNotifier()
    : m_cancel(adopt(g_cancellable_new())), m_self(std::make_shared<DesktopNotifier*>(this)) {
    // No bus address: nothing to try, so nothing can stall or start a bus of its own.
    if (session_bus_address().empty()) {
        // notify then returns 0 for every call.
        m_bus_failed = true;
        return;
    }
    // The heap Token is freed by on_bus.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancel.get(), &DesktopNotifier::on_bus, new Token(m_self));
}

// The shared pointee is cleared first, so callbacks still queued find a null notifier and return.
DesktopNotifier::~DesktopNotifier() {
    *m_self = nullptr;
    // Cancels the bus fetch and pending capability and Notify calls; CloseNotification calls carry
    // no cancellable.
    g_cancellable_cancel(m_cancel.get());
    if (m_bus) {
        if (m_action_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_action_subscription);
        if (m_closed_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_closed_subscription);
        if (m_token_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_token_subscription);
    }
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer data) {
    // Owns the Token from the constructor, so it is freed on every return path.
    std::unique_ptr<Token> token(static_cast<Token*>(data));
    GError* raw = nullptr;
    auto bus = adopt(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    DesktopNotifier* self = **token;
    if (!self)
        return;
    // Without a bus everything tracked is dropped, and later notify calls give 0.
    if (!bus) {
        self->m_bus_failed = true;
        self->m_waiting.clear();
        self->m_entries.clear();
        return;
    }
    // Each subscription below gets its own heap Token, freed by its destroy-notify when the
    // destructor unsubscribes.
    self->m_bus = std::move(bus);
    // The signals carry the service's own ids; the sender is matched by its well-known name.
    for (auto [signal, subscription] :
         {std::pair{"ActionInvoked", &self->m_action_subscription},
          std::pair{"NotificationClosed", &self->m_closed_subscription},
          std::pair{"ActivationToken", &self->m_token_subscription}}) {
        *subscription = g_dbus_connection_signal_subscribe(
            self->m_bus.get(), service_name, service_interface, signal, service_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::on_signal, new Token(self->m_self),
            [](gpointer data) { delete static_cast<Token*>(data); });
    }
    self->ask_capabilities();
}

void DesktopNotifier::ask_capabilities() {
    // m_asking keeps one GetCapabilities call in flight; notify calls made meanwhile only queue.
    if (!m_bus || m_asking)
        return;
    m_asking = true;
    g_dbus_connection_call(
        m_bus.get(), service_name, service_path, service_interface, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, m_cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Token> token(static_cast<Token*>(data));
            GError* raw = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            GErrorPtr error(raw);
            DesktopNotifier* self = **token;
            bool markup = false;
            if (reply) {
                GVariantIter* names = nullptr;
                const gchar* name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (g_variant_iter_next(names, "&s", &name))
                    markup = markup || std::string_view(name) == "body-markup";
                g_variant_iter_free(names);
                g_variant_unref(reply);
            }
            // The reply is freed before this check, so nothing leaks when the notifier is gone.
            if (!self)
                return;
            self->m_asking = false;
            // Without an answer (no service yet) the next notification asks again.
            self->m_capabilities_known = reply != nullptr;
            self->m_body_markup = markup;
            // Runs whether or not the capabilities came back.
            self->send_waiting();
        },
        new Token(m_self));
}

void DesktopNotifier::send_waiting() {
    auto waiting = std::move(m_waiting);
    // A moved-from vector is only valid, not necessarily empty, so it is cleared.
    m_waiting.clear();
    // The second member is looked up in m_entries, so it is a local handle, as in notify.
    for (const auto& [handle, replaces] : waiting) {
        std::uint32_t replaces_id = 0;
        if (auto found = m_entries.find(replaces); replaces && found != m_entries.end()) {
            replaces_id = found->second.server_id;
            if (replaces_id)
                m_entries.erase(found);
            else
                found->second.close_wanted = true;
        }
        send(handle, replaces_id);
    }
}

DesktopNotifier::Handle DesktopNotifier::notify(DesktopNotification notification, Handle replaces) {
    // Checked before a handle is taken, so a held-back notification uses no number and leaves no
    // entry.
    if (m_bus_failed || (m_hold_back && m_hold_back()))
        return 0;
    // Handles start at 1, so 0 can mean no replacement here and failure to the caller.
    const Handle handle = m_next++;
    // However much a page wrote, only this much is kept and goes over the bus.
    notification.summary =
        cut_notification_text(notification.summary, max_notification_summary_bytes);
    notification.body = cut_notification_text(notification.body, max_notification_body_bytes);
    m_entries[handle].notification = std::move(notification);
    // The entry is stored and queued; the returned handle can already be closed or replaced.
    if (!m_bus || !m_capabilities_known) {
        m_waiting.emplace_back(handle, replaces);
        ask_capabilities();
        return handle;
    }
    std::uint32_t replaces_id = 0;
    // With handle 3 shown under server id 42, notify(n, 3) sends replaces_id 42 and drops entry 3.
    // While 3 still waits for its id, replaces_id stays 0.
    if (auto found = m_entries.find(replaces); replaces && found != m_entries.end()) {
        if (found->second.server_id) {
            replaces_id = found->second.server_id;
            m_entries.erase(found);
        } else {
            // Its id is not known yet: withdraw it once it is.
            found->second.close_wanted = true;
        }
    }
    send(handle, replaces_id);
    return handle;
}

void DesktopNotifier::send(Handle handle, std::uint32_t replaces_id) {
    auto found = m_entries.find(handle);
    // Handles dropped meanwhile are skipped.
    if (found == m_entries.end() || !m_bus)
        return;
    Entry& entry = found->second;
    const DesktopNotification& n = entry.notification;
    // Set before the answer, so close() then leaves the withdrawal to got_id.
    entry.sent = true;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& [key, label] : n.actions) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.desktop_entry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(n.desktop_entry.c_str()));
    g_variant_builder_add(&hints, "{sv}", "urgency",
                          g_variant_new_byte(static_cast<guchar>(n.urgency)));
    // The body is plain text: where the service reads markup, it must show as typed.
    const std::string body = m_body_markup ? escape_notification_markup(n.body) : n.body;
    // The -1 timeout leaves the display time to the service.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), replaces_id, n.app_icon.c_str(),
                      n.summary.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(
        m_bus.get(), service_name, service_path, service_interface, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, m_cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CallData> call(static_cast<CallData*>(data));
            GError* raw = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            GErrorPtr error(raw);
            DesktopNotifier* self = *call->self;
            std::uint32_t id = 0;
            // A failed or timed-out call leaves id at 0, which got_id treats as nothing shown.
            if (reply) {
                g_variant_get(reply, "(u)", &id);
                g_variant_unref(reply);
            }
            if (self)
                self->got_id(call->handle, id);
        },
        new CallData{m_self, handle});
}

void DesktopNotifier::got_id(Handle handle, std::uint32_t id) {
    auto found = m_entries.find(handle);
    if (found == m_entries.end()) {
        // Forgotten or replaced meanwhile; a shown one of ours that nobody tracks goes.
        if (id)
            close_id(id);
        return;
    }
    if (id == 0) {
        // No service (or it failed): nothing is shown, nothing more to do.
        m_entries.erase(found);
        return;
    }
    // A close or replacement came first, so the id is withdrawn as soon as it is known.
    if (found->second.close_wanted) {
        m_entries.erase(found);
        close_id(id);
        return;
    }
    // From now on close, replacement and the service's signals find this entry by its server id.
    found->second.server_id = id;
}

void DesktopNotifier::close(Handle handle) {
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return;
    // With a server id it is withdrawn now. Sent but unanswered, its callbacks go and got_id
    // withdraws it. Still queued, it is dropped and never sent.
    if (found->second.server_id) {
        const auto id = found->second.server_id;
        m_entries.erase(found);
        close_id(id);
    } else if (found->second.sent) {
        found->second.close_wanted = true;
        found->second.notification.on_action = nullptr;
        found->second.notification.on_closed = nullptr;
    } else {
        std::erase_if(m_waiting, [handle](const auto& item) { return item.first == handle; });
        m_entries.erase(found);
    }
}

void DesktopNotifier::forget(Handle handle) {
    // No CloseNotification goes out here. If a Notify is still unanswered, got_id finds no entry
    // and withdraws the id it then gets.
    m_entries.erase(handle);
    std::erase_if(m_waiting, [handle](const auto& item) { return item.first == handle; });
}

void DesktopNotifier::close_id(std::uint32_t id) {
    // Fire-and-forget: no reply handler and no cancellable.
    if (!m_bus)
        return;
    g_dbus_connection_call(m_bus.get(), service_name, service_path, service_interface,
                           "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
}

DesktopNotifier::Entry* DesktopNotifier::by_server_id(std::uint32_t id, Handle* handle) {
    // A linear scan; the first entry with a matching server id wins.
    for (auto& [key, entry] : m_entries) {
        if (entry.server_id == id) {
            if (handle)
                *handle = key;
            return &entry;
        }
    }
    return nullptr;
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant* parameters, gpointer data) {
    // The Token belongs to the subscription; only the notifier it points at may be gone.
    DesktopNotifier* self = **static_cast<Token*>(data);
    if (!self)
        return;
    const std::string_view name(signal);
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        Entry* entry = self->by_server_id(id);
        if (!entry || !entry->notification.on_action)
            return;
        // The handler may close or replace this very notification. A window it brings forward
        // uses the token the service sent with the click.
        auto on_action = entry->notification.on_action;
        // Taken out of the entry, so the token serves one action only.
        ActivationTokenScope token(std::exchange(entry->activation_token, {}));
        on_action(key);
    } else if (name == "ActivationToken" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        // Kept on the entry until the next action on it; tokens for unknown ids are dropped.
        if (Entry* entry = self->by_server_id(id))
            entry->activation_token = token;
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        Handle handle = 0;
        Entry* entry = self->by_server_id(id, &handle);
        if (!entry)
            return;
        // The callback is moved out and the entry erased before it runs, so it may notify or close
        // freely.
        auto on_closed = std::move(entry->notification.on_closed);
        self->m_entries.erase(handle);
        if (on_closed)
            on_closed();
    }
}

} // namespace zolvane::platform
