#pragma once
// The tray icon, through the indicator library loaded at run time (ayatana, else the older
// appindicator), with a native menu.

#include "core/result.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zolvane::platform {

struct TrayIconOptions {
    std::string id;      // the indicator id
    std::string tooltip; // the indicator title
    GdkPixbuf* icon = nullptr;
    GdkPixbuf* attention_icon = nullptr; // shown in the attention state; none: no such state
    // Where the icon is written for the indicator, which takes file names, not pixels.
    std::filesystem::path icon_directory;
};

class TrayIcon {
public:
    // Takes a reference to `menu`. Fails when no indicator library can be loaded or the
    // indicator cannot be made.
    static Result<std::unique_ptr<TrayIcon>> create(const TrayIconOptions& options, GtkMenu* menu);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Puts the icon into its attention state, or back to the normal one.
    void set_attention(bool on);
    bool attention() const { return m_attention; }

    // Shows `icon` in the normal state instead of the first one; `variant` names it (the
    // indicator takes names, and hosts reload an icon when its name changes). Null goes back
    // to the first icon.
    void set_icon(GdkPixbuf* icon, const std::string& variant);
    // The name the indicator shows in the normal state now.
    const std::string& icon_name() const { return m_icon_name; }

private:
    TrayIcon() = default;
    void* m_library = nullptr;
    void (*m_set_status)(void*, int) = nullptr;
    void (*m_set_icon)(void*, const char*, const char*) = nullptr;
    std::filesystem::path m_icon_directory;
    std::string m_first_icon_name;
    std::string m_icon_name;
    std::string m_tooltip;
    bool m_has_attention_icon = false;
    bool m_attention = false;
    void* m_indicator = nullptr;
    GtkMenu* m_menu = nullptr;
};

} // namespace zolvane::platform
