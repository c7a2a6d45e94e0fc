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

private:
    TrayIcon() = default;
    void* m_library = nullptr;
    void (*m_set_status)(void*, int) = nullptr;
    bool m_has_attention_icon = false;
    bool m_attention = false;
    void* m_indicator = nullptr;
    GtkMenu* m_menu = nullptr;
};

} // namespace zolvane::platform
