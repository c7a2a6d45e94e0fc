/*
 * Opens a URI with an opener installed at run time, or with the desktop's default program through
 * GIO when none is installed. The opener is copied under g_lock and called outside it, so a slow
 * opener never holds up set_system_opener.
 */
#include "platform/system_opener.hpp"

#include "platform/glib_handle.hpp"

#include <gio/gio.h>

#include <mutex>

namespace zolvane::platform {

namespace {

std::mutex g_lock;
Opener g_opener;

} // namespace

Result<void> open_with_default_program(const std::string& uri) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        return fail(error_text(error.get()));
    }
    return {};
}

void set_system_opener(Opener opener) {
    std::lock_guard guard(g_lock);
    g_opener = std::move(opener);
}

Result<void> open_uri(const std::string& uri) {
    Opener opener;
    {
        std::lock_guard guard(g_lock);
        opener = g_opener;
    }
    // A default-constructed Opener is empty and falls back to the default program.
    return opener ? opener(uri) : open_with_default_program(uri);
}

} // namespace zolvane::platform
