/*
 * Opens an address either with a replaceable opener held under a lock or, when none is set, with
 * the desktop's default handler for it, launched in the environment the program started with.
 * set_system_opener and open_uri share that opener. open_uri copies the opener out under the lock
 * and calls it only after the lock is released, so an opener may itself call set_system_opener
 * without blocking on the lock.
 */
#include "platform/desktop/system_opener.hpp"

#include "core/desktop/start_environment.hpp"
#include "platform/runtime/glib_handle.hpp"

#include <gio/gio.h>

#include <mutex>
#include <set>
#include <string>

namespace zolvane::platform {

namespace {

std::mutex g_lock;
Opener g_opener;

// A launch context whose environment is the one the program found at start, so that the
// browser or mail program does not inherit the program's own adjustments.
GObjectPtr<GAppLaunchContext> start_environment_context() {
    GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    // When no start environment was kept, the context is returned untouched and the launched
    // program inherits the current environment.
    const auto kept = start_environment();
    if (!kept)
        return context;
    // Names from the start environment are collected here so that the second pass can tell which
    // current variables to remove. Entries without "=" are skipped.
    std::set<std::string> names;
    for (const auto& entry : *kept) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const auto name = entry.substr(0, equals);
        names.insert(name);
        g_app_launch_context_setenv(context.get(), name.c_str(), entry.c_str() + equals + 1);
    }
    // Every variable present now but absent at start is unset, so a variable that the program set
    // later does not reach the launched program.
    GStrvPtr current(g_get_environ());
    for (gchar** entry = current.get(); entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (!names.contains(name))
            g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
    return context;
}

} // namespace

Result<void> open_with_default_program(const std::string& uri) {
    auto context = start_environment_context();
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw)) {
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
    // An empty opener, either the initial one or one reset with an empty function, falls through
    // to the desktop default.
    return opener ? opener(uri) : open_with_default_program(uri);
}

} // namespace zolvane::platform
