/*
 * Rebuilds the engine's context menu each time it is about to show. Only the stock items
 * kept_label accepts stay, and most get the caller's labels. An "open link" item follows "copy
 * link", and "print" is added when the press was on the page itself. Separators are folded so they
 * only ever stand between two items. The options are owned by the view's object data. The handlers
 * of the added items point back into those options, so they live as long as the view.
 */
#include "platform/web/view_context_menu.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <vector>

namespace zolvane::platform {

namespace {

// The label of ours for a stock item that stays, or null for one that goes. Spelling
// guesses stay with the engine's label: the suggested word.
const std::string* kept_label(WebKitContextMenuAction action, const ContextMenuOptions& options,
                              bool& keep_own_label) {
    const ContextMenuLabels& labels = options.labels;
    // Reset on every call, so callers see true only for spelling guesses.
    keep_own_label = false;
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return &labels.cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return &labels.copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return &labels.paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return &labels.select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return &labels.copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return &labels.copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        return &labels.ignore_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        return &labels.learn_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        return &labels.no_guesses;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        keep_own_label = true;
        // Any non-null pointer marks the item as kept; this label is never used, because the guess
        // keeps the engine's own label.
        return &labels.no_guesses;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        // The inspect item is kept only when the inspector was asked for.
        return options.inspector ? &labels.inspect : nullptr;
    default:
        return nullptr;
    }
}

void open_link_activated(GSimpleAction*, GVariant*, gpointer data) {
    auto* target = static_cast<std::pair<ContextMenuOptions*, std::string>*>(data);
    if (target->first->open_link)
        target->first->open_link(target->second);
}

WebKitContextMenuItem* open_link_item(ContextMenuOptions& options, const std::string& uri) {
    auto action = adopt(g_simple_action_new("open-link-in-browser", nullptr));
    // The pair is owned by the signal connection. The destroy notify deletes it when the
    // connection goes away, for instance when the action is finalized.
    auto* target = new std::pair<ContextMenuOptions*, std::string>(&options, uri);
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(open_link_activated), target,
        [](gpointer data, GClosure*) {
            delete static_cast<std::pair<ContextMenuOptions*, std::string>*>(data);
        },
        GConnectFlags{});
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                     options.labels.open_link.c_str(), nullptr);
}

void print_activated(GSimpleAction*, GVariant*, gpointer data) {
    auto* options = static_cast<ContextMenuOptions*>(data);
    if (options->print)
        options->print();
}

WebKitContextMenuItem* print_item(ContextMenuOptions& options) {
    auto action = adopt(g_simple_action_new("print-page", nullptr));
    // No destroy notify is needed: the options belong to the view, not to this connection.
    g_signal_connect(action.get(), "activate", G_CALLBACK(print_activated), &options);
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                     options.labels.print.c_str(), nullptr);
}

// A press on the page itself: nothing else to act on.
bool on_the_page_itself(WebKitHitTestResult* hit) {
    return webkit_hit_test_result_context_is_link(hit) == FALSE &&
           webkit_hit_test_result_context_is_image(hit) == FALSE &&
           webkit_hit_test_result_context_is_media(hit) == FALSE &&
           webkit_hit_test_result_context_is_editable(hit) == FALSE &&
           webkit_hit_test_result_context_is_selection(hit) == FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
    auto& options = *static_cast<ContextMenuOptions*>(data);
    // Each item with whether we hold a reference of our own (items kept from the old menu).
    std::vector<std::pair<WebKitContextMenuItem*, bool>> items;
    bool separator_due = false;
    auto add = [&](WebKitContextMenuItem* item, bool referenced) {
        // A pending separator is added only when an earlier item exists and a real item follows.
        // Example: [separator, Copy, separator, separator, Inspect without inspector] gives just
        // [Copy].
        if (separator_due && !items.empty())
            items.emplace_back(webkit_context_menu_item_new_separator(), false);
        separator_due = false;
        items.emplace_back(item, referenced);
    };
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separator_due = true;
            continue;
        }
        const auto action = webkit_context_menu_item_get_stock_action(item);
        bool engine_label = false;
        const std::string* label = kept_label(action, options, engine_label);
        if (!label)
            continue;
        if (engine_label) {
            // An item kept from the old menu gets a reference of its own, so it survives
            // remove_all, which drops the menu's references.
            add(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)), true);
        } else {
            add(webkit_context_menu_item_new_from_stock_action_with_label(action, label->c_str()),
                false);
        }
        if (action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD &&
            webkit_hit_test_result_context_is_link(hit)) {
            const char* uri = webkit_hit_test_result_get_link_uri(hit);
            // Offered only when the caller has an acceptance check and that check accepts this
            // address.
            if (uri && options.can_open_link && options.can_open_link(uri))
                add(open_link_item(options, uri), false);
        }
    }
    if (options.print && on_the_page_itself(hit)) {
        // Print always stands after a separator, unless it is the menu's only item.
        separator_due = true;
        add(print_item(options), false);
    }
    webkit_context_menu_remove_all(menu);
    for (auto [item, referenced] : items) {
        webkit_context_menu_append(menu, item);
        // Our extra reference is released only after append has given the menu its own.
        if (referenced)
            g_object_unref(item);
    }
    // TRUE keeps the menu from showing when nothing in it survived.
    return items.empty() ? TRUE : FALSE; // an empty menu is not shown
}

} // namespace

void install_context_menu(WebKitWebView* view, ContextMenuOptions options) {
    auto* owned = new ContextMenuOptions(std::move(options));
    g_object_set_data_full(G_OBJECT(view), "shell-context-menu", owned,
                           [](gpointer data) { delete static_cast<ContextMenuOptions*>(data); });
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), owned);
    // Developer extras are turned on only when the inspector is asked for.
    if (owned->inspector) {
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_developer_extras(settings, TRUE);
    }
}

} // namespace zolvane::platform
