#include "platform/window/tray_icon.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <gdk/gdkwayland.h>

#include <dlfcn.h>
#include <system_error>

namespace zolvane::platform {

namespace {

// The few indicator entry points we use, with their C signatures.
using IndicatorNew = void* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(void* indicator, int status);
using IndicatorSetMenu = void (*)(void* indicator, GtkMenu* menu);
using IndicatorSetIconThemePath = void (*)(void* indicator, const char* path);
using IndicatorSetIconFull = void (*)(void* indicator, const char* icon_name, const char* desc);
using IndicatorSetTitle = void (*)(void* indicator, const char* title);

constexpr int category_application_status = 0;
constexpr int status_active = 1;
constexpr int status_attention = 2;

// The start of the indicator's class structure, as both libraries lay it out: eight signal slots,
// then the function that makes the stand-in status icon when no tray host answers.
struct IndicatorClassLayout {
    GObjectClass parent;
    void (*slots[8])();
    GtkStatusIcon* (*fallback)(GObject* indicator);
    void (*unfallback)(GObject* indicator, GtkStatusIcon* icon);
};

GtkStatusIcon* (*library_fallback)(GObject*) = nullptr;

// Without a tray host the library falls back to an embedded X11 status icon. On Wayland there is
// nothing to embed it in, and the status icon then asks GTK about a widget that does not exist
// (a Gtk-CRITICAL at start and at quit): there the fallback is skipped.
GtkStatusIcon* fallback_on_x11_only(GObject* indicator) {
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) || !library_fallback)
        return nullptr;
    return library_fallback(indicator);
}

void indicator_class_init(gpointer klass, gpointer) {
    auto* layout = static_cast<IndicatorClassLayout*>(klass);
    library_fallback = layout->fallback;
    layout->fallback = &fallback_on_x11_only;
}

// Our subclass of the library's indicator type; 0 when the library lacks what it takes.
GType indicator_type(void* library) {
    static GType type = 0;
    if (type)
        return type;
    using GetType = GType (*)();
    auto get_type = reinterpret_cast<GetType>(dlsym(library, "app_indicator_get_type"));
    if (!get_type)
        return 0;
    const GType parent = get_type();
    GTypeQuery query{};
    g_type_query(parent, &query);
    if (query.type == 0 || query.class_size < sizeof(IndicatorClassLayout))
        return 0;
    type = g_type_register_static_simple(parent, "ZolvaneTrayIndicator", query.class_size,
                                         &indicator_class_init, query.instance_size, nullptr,
                                         static_cast<GTypeFlags>(0));
    return type;
}

void* open_indicator_library() {
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
        if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return library;
    return nullptr;
}

template <class F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Writes `icon` as "<directory>/<name>.png"; false when it cannot.
bool write_icon(GdkPixbuf* icon, const std::filesystem::path& directory, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const auto file = directory / (name + ".png");
    GError* raw = nullptr;
    const bool written = gdk_pixbuf_save(icon, file.c_str(), "png", &raw, nullptr);
    GErrorPtr owned(raw);
    return written;
}

} // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TrayIconOptions& options, GtkMenu* menu) {
    void* library = open_indicator_library();
    if (!library)
        return fail("no tray library (libayatana-appindicator3 or libappindicator3) found");
    auto indicator_new = symbol<IndicatorNew>(library, "app_indicator_new");
    auto set_status = symbol<IndicatorSetStatus>(library, "app_indicator_set_status");
    auto set_menu = symbol<IndicatorSetMenu>(library, "app_indicator_set_menu");
    auto set_theme_path =
        symbol<IndicatorSetIconThemePath>(library, "app_indicator_set_icon_theme_path");
    auto set_icon = symbol<IndicatorSetIconFull>(library, "app_indicator_set_icon_full");
    auto set_title = symbol<IndicatorSetTitle>(library, "app_indicator_set_title");
    if (!indicator_new || !set_status || !set_menu || !set_theme_path || !set_icon) {
        dlclose(library);
        return fail("the tray library lacks the functions we need");
    }

    // The indicator names its icon; write ours where it can find it by that name.
    std::string icon_name = options.id + "-tray";
    if (options.icon && !write_icon(options.icon, options.icon_directory, icon_name))
        icon_name = "application-x-executable";
    const std::string attention_name = options.id + "-tray-attention";
    using IndicatorSetAttentionIcon = void (*)(void*, const char*, const char*);
    auto set_attention_icon =
        symbol<IndicatorSetAttentionIcon>(library, "app_indicator_set_attention_icon_full");
    const bool has_attention =
        options.attention_icon && set_attention_icon &&
        write_icon(options.attention_icon, options.icon_directory, attention_name);

    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->m_library = library;
    if (const GType type = indicator_type(library))
        tray->m_indicator =
            g_object_new(type, "id", options.id.c_str(), "category", "ApplicationStatus",
                         "icon-name", icon_name.c_str(), nullptr);
    else
        tray->m_indicator =
            indicator_new(options.id.c_str(), icon_name.c_str(), category_application_status);
    if (!tray->m_indicator)
        return fail("could not create the tray icon");
    set_theme_path(tray->m_indicator, options.icon_directory.c_str());
    set_icon(tray->m_indicator, icon_name.c_str(), options.tooltip.c_str());
    if (set_title)
        set_title(tray->m_indicator, options.tooltip.c_str());
    if (has_attention)
        set_attention_icon(tray->m_indicator, attention_name.c_str(), options.tooltip.c_str());
    tray->m_has_attention_icon = has_attention;
    tray->m_set_status = set_status;
    tray->m_set_icon = set_icon;
    tray->m_icon_directory = options.icon_directory;
    tray->m_first_icon_name = icon_name;
    tray->m_icon_name = icon_name;
    tray->m_tooltip = options.tooltip;
    tray->m_menu = GTK_MENU(g_object_ref(menu));
    set_menu(tray->m_indicator, menu);
    set_status(tray->m_indicator, status_active);
    return tray;
}

void TrayIcon::set_attention(bool on) {
    if (on == m_attention || !m_indicator)
        return;
    m_attention = on;
    m_set_status(m_indicator, on && m_has_attention_icon ? status_attention : status_active);
}

void TrayIcon::set_icon(GdkPixbuf* icon, const std::string& variant) {
    if (!m_indicator)
        return;
    std::string name = m_first_icon_name;
    if (icon) {
        const std::string wanted = m_first_icon_name + "-" + variant;
        if (wanted == m_icon_name)
            return;
        if (write_icon(icon, m_icon_directory, wanted))
            name = wanted;
    }
    if (name == m_icon_name)
        return;
    m_icon_name = name;
    m_set_icon(m_indicator, name.c_str(), m_tooltip.c_str());
}

TrayIcon::~TrayIcon() {
    if (m_indicator)
        g_object_unref(m_indicator);
    if (m_menu)
        g_object_unref(m_menu);
    // The library stays loaded: its types stay registered with GObject for the process.
}

} // namespace zolvane::platform
