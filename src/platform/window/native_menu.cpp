/*
 * Builds GTK pop-up menus from item specs and shows them at a point in a window. Every item
 * carries its id and a shared pointer to the one handler, so the handler lives as long as any item
 * does. popup_menu_at keeps one extra reference on the last shown menu in a file-wide slot and
 * drops it when another menu is shown. When GTK has no current event, it supplies a made-up button
 * press.
 */
#include "platform/window/native_menu.hpp"

#include <memory>

namespace zolvane::platform {

namespace {

// Owned by the item's activate handler and deleted by its destroy notify.
struct ItemData {
    std::string id;
    std::shared_ptr<MenuHandler> handler;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    // An empty handler makes activations do nothing.
    if (*item->handler)
        (*item->handler)(item->id);
}

// The last popped-up menu; replaced (and destroyed) by the next.
GtkMenu* g_popup = nullptr;

// The event a menu opens for: GTK's current one, or, for a click that went to a page's process
// and came back through the bridge, a press on `window` made up for it. Without one GTK warns
// and has no pointer to grab for the menu (on Wayland it then takes the last real press).
GdkEvent* trigger_event(GdkWindow* window) {
    if (GdkEvent* current = gtk_get_current_event())
        return current;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference on the event's window, so one is taken here.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = GDK_BUTTON_PRIMARY;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    return event;
}

} // namespace

Result<BuiltMenu> build_menu(const std::vector<MenuItemSpec>& specs, MenuHandler handler) {
    auto shared = std::make_shared<MenuHandler>(std::move(handler));
    GtkWidget* menu = gtk_menu_new();
    if (!menu)
        return fail("could not create a menu");
    // Turns the floating reference into the caller's own, as BuiltMenu promises.
    g_object_ref_sink(menu);
    BuiltMenu built;
    built.menu = GTK_MENU(menu);
    for (const auto& spec : specs) {
        if (spec.id.empty()) {
            GtkWidget* separator = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
            gtk_widget_show(separator);
            // A null handle keeps the items indexed like the specs.
            built.items.push_back(nullptr);
            continue;
        }
        // Any value in `checked`, true or false, makes a check item, and the value sets its tick.
        GtkWidget* item = spec.checked ? gtk_check_menu_item_new_with_label(spec.label.c_str())
                                       : gtk_menu_item_new_with_label(spec.label.c_str());
        if (!item) {
            // Dropping the only reference destroys the menu and the items already added.
            g_object_unref(menu);
            return fail("could not create the menu item " + spec.id);
        }
        gtk_widget_set_name(item, spec.id.c_str());
        gtk_widget_set_sensitive(item, spec.enabled);
        if (spec.checked)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *spec.checked);
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_activate), new ItemData{spec.id, shared},
            [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
        built.items.push_back(GTK_MENU_ITEM(item));
    }
    return built;
}

void set_menu_item_label(MenuItemHandle item, const std::string& label) {
    if (item)
        gtk_menu_item_set_label(item, label.c_str());
}

void set_menu_item_checked(MenuItemHandle item, bool checked) {
    // Plain items have no tick to set.
    if (!item || !GTK_IS_CHECK_MENU_ITEM(item))
        return;
    // Setting the state activates the item; that is no user's choice.
    g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(&on_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(&on_activate), nullptr);
}

Result<void> popup_menu_at(GtkMenu* menu, GtkWindow* window, int x, int y) {
    if (!menu || !window)
        return fail("no menu or window to show it in");
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window)
        return fail("the window is not shown");
    // Showing the same menu again keeps its one extra reference. A different menu destroys the
    // previous pop-up first.
    if (g_popup && g_popup != menu) {
        gtk_widget_destroy(GTK_WIDGET(g_popup));
        g_object_unref(g_popup);
        g_popup = nullptr;
    }
    if (!g_popup) {
        g_popup = menu;
        g_object_ref(menu);
    }
    // Attached only once, so later pop-ups of the same menu keep that attachment.
    if (!gtk_menu_get_attach_widget(menu))
        gtk_menu_attach_to_widget(menu, GTK_WIDGET(window), nullptr);
    // A 1x1 rectangle with both gravities north-west puts the menu's top-left corner at (x, y).
    const GdkRectangle at{x, y, 1, 1};
    GdkEvent* trigger = trigger_event(gdk_window);
    gtk_menu_popup_at_rect(menu, gdk_window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
    // Both kinds of trigger belong to this function and are freed once the pop-up has started.
    gdk_event_free(trigger);
    return {};
}

} // namespace zolvane::platform
