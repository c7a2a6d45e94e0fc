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

private:
    TrayIcon() = default;
    void* m_library = nullptr;
    void* m_indicator = nullptr;
    GtkMenu* m_menu = nullptr;
};

} // namespace zolvane::platform
