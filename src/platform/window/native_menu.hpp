#pragma once
// Native pop-up menus built from a list of items; activations go to one handler by item id.

#include "core/result.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zolvane::platform {

struct MenuItemSpec {
    std::string id; // empty for a separator
    std::string label;
    bool enabled = true;
    // A check item, ticked or not; none: a plain item.
    std::optional<bool> checked = std::nullopt;

    static MenuItemSpec separator() { return {}; }
};

// An item of a built menu, kept to relabel it later. Owned by its menu.
using MenuItemHandle = GtkMenuItem*;

using MenuHandler = std::function<void(const std::string& id)>;

struct BuiltMenu {
    GtkMenu* menu = nullptr;           // a new, sunk reference owned by the caller
    std::vector<MenuItemHandle> items; // one per spec, null for separators
};

// Builds the menu; every activation calls `handler` with the item's id on the main thread.
Result<BuiltMenu> build_menu(const std::vector<MenuItemSpec>& specs, MenuHandler handler);

void set_menu_item_label(MenuItemHandle item, const std::string& label);
// Ticks or clears a check item without running its handler.
void set_menu_item_checked(MenuItemHandle item, bool checked);

// Pops `menu` up with its top-left corner at (x, y) of `window`, in logical pixels. The menu
// is kept alive until the next pop-up replaces it.
Result<void> popup_menu_at(GtkMenu* menu, GtkWindow* window, int x, int y);

} // namespace zolvane::platform
