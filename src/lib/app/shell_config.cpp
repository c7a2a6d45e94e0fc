/*
 * Builds the web host configuration from the page constants. The embedded pages' resource is
 * registered with GIO first, so both the default page source and embedded_page can read from it.
 * The web engine's data and cache go under the user's directories, and each stays unset when
 * neither the XDG variable nor HOME names one.
 */
#include "lib/app/shell_config.hpp"

#include "core/desktop/app_info.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

extern "C" GResource* zolvane_pages_get_resource(void);

namespace zolvane {

namespace {

// The variable counts only when it is set, non-empty and absolute. Otherwise HOME plus the
// fallback is used, for example HOME=/home/a with ".cache" gives /home/a/.cache. With neither, the
// result is nothing.
std::optional<std::filesystem::path> user_directory(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value && value[0] == '/')
        return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / fallback;
    return std::nullopt;
}

} // namespace

void register_page_resource() {
    static std::once_flag once;
    // call_once makes repeated calls, from any thread, register the resource a single time.
    std::call_once(once, [] { g_resources_register(zolvane_pages_get_resource()); });
}

platform::WebHostConfig web_host_config(platform::PageSource pages) {
    register_page_resource();
    platform::WebHostConfig config;
    config.scheme = page_scheme;
    config.host = page_host;
    config.global_name = "zolvane";
    config.content_security_policy = content_security_policy;
    config.pages = pages ? std::move(pages) : platform::gresource_pages(pages_resource_prefix);
    // The web engine's own data (cookies, storage, caches) lives beside ours.
    if (auto data = user_directory("XDG_DATA_HOME", ".local/share"))
        config.data_directory = *data / app_id / "web";
    if (auto cache = user_directory("XDG_CACHE_HOME", ".cache"))
        config.cache_directory = *cache / app_id / "web";
    return config;
}

std::optional<std::string> embedded_page(std::string_view name) {
    register_page_resource();
    return platform::gresource_pages(pages_resource_prefix)("/" + std::string(name));
}

} // namespace zolvane
