#include "lib/desktop/downloads.hpp"

#include "core/desktop/app_info.hpp"
#include "core/desktop/rate_gate.hpp"
#include "core/desktop/user_dirs.hpp"
#include "core/settings/file_io.hpp"
#include "core/url/url.hpp"
#include "lib/app/native_text.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/system_opener.hpp"
#include "platform/runtime/glib_handle.hpp"
#include "platform/web/download_files.hpp"
#include "platform/web/download_keeper.hpp"
#include "platform/window/shell.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace zolvane {

namespace {

// How many downloads a page may start before the user clicks again.
constexpr unsigned unclicked_downloads = 3;

std::unique_ptr<platform::DownloadKeeper> g_keeper;
App* g_app = nullptr;
DownloadAllowance g_allowance(unclicked_downloads);
std::atomic<unsigned> g_refusals{0};

std::filesystem::path home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return g_get_home_dir();
}

std::filesystem::path config_home() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return home_directory() / ".config";
}

bool from_server(App& app, const std::string& uri, WebKitWebView* view) {
    if (!view || view != main_view(content_view_label))
        return false;
    const auto server = app.settings.copy().server;
    if (!server)
        return false;
    auto saved = Url::parse(*server);
    auto target = Url::parse(uri);
    return saved && target && same_origin(saved->origin(), target->origin());
}

// Download notices follow the notifications switch like the pages' own.
void tell(std::string summary, std::string body,
          std::vector<std::pair<std::string, std::string>> actions = {},
          std::function<void(const std::string&)> on_action = {}) {
    auto* notifier = desktop_notifier();
    if (!notifier || !g_app || !notifications_enabled(*g_app))
        return;
    platform::DesktopNotification notice;
    notice.app_name = product_name;
    notice.app_icon = app_id;
    notice.desktop_entry = app_id;
    notice.urgency = platform::NotificationUrgency::low; // a download can wait
    notice.summary = std::move(summary);
    notice.body = std::move(body);
    notice.actions = std::move(actions);
    notice.on_action = std::move(on_action);
    notifier->notify(std::move(notice));
}

void downloaded(const std::filesystem::path& file) {
    log_event("download finished");
    const std::string name = file.filename().string();
    const std::filesystem::path folder = file.parent_path();
    platform::GCharPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    const std::string uri = folder_uri ? folder_uri.get() : "";
    tell(native_text("Downloaded %(name)s", {{"name", name}}), folder.string(),
         {{"default", native_text("Open the folder")}}, [uri](const std::string& key) {
             if (key == "default" && !uri.empty())
                 (void)platform::open_uri(uri);
         });
}

void download_failed(const std::string& name, const std::string& reason) {
    log_event("download failed: " + reason);
    tell(native_text("Download failed: %(name)s", {{"name", name}}), reason);
}

constexpr const char* kept_text =
    "The file could not be given its name (%(reason)s). It is kept as %(path)s.";

void download_kept(const std::string& name, const std::filesystem::path& kept,
                   const std::string& reason) {
    tell(native_text("Download failed: %(name)s", {{"name", name}}),
         native_text(kept_text, {{"reason", reason}, {"path", kept.string()}}));
}

} // namespace

std::filesystem::path download_folder() {
    const auto home = home_directory();
    if (auto text = read_whole_file(config_home() / "user-dirs.dirs"))
        if (auto folder = user_dir_from(*text, "DOWNLOAD", home))
            return *folder;
    return home / "Downloads";
}

void start_downloads(App& app) {
    if (g_keeper)
        return;
    g_app = &app;
    // What a quit, a crash or an update's restart cut off; nothing of this run is there yet.
    platform::remove_download_leftovers(download_folder());
    platform::DownloadRules rules;
    rules.accept = [&app](const std::string& uri, WebKitWebView* view) {
        const bool accepted = from_server(app, uri, view);
        log_event((accepted ? "download started: " : "download refused (not the server's): ") +
                  uri);
        return accepted;
    };
    rules.may_start = [](WebKitWebView*) {
        return g_allowance.take();
    };
    rules.on_user_acted = [](WebKitWebView* view) {
        if (view == main_view(content_view_label))
            g_allowance.user_acted();
    };
    rules.on_refused = [](const std::string&) {
        ++g_refusals;
    };
    rules.folder = &download_folder;
    rules.on_finished = &downloaded;
    rules.on_kept = &download_kept;
    rules.on_failed = &download_failed;
    auto& web = platform::Shell::get().web();
    g_keeper = std::make_unique<platform::DownloadKeeper>(web.context(), std::move(rules));
    web.add_view_created_hook([](WebKitWebView* view) {
        if (g_keeper)
            g_keeper->watch(view);
    });
}

void end_downloads() {
    if (!g_keeper)
        return;
    g_keeper->end_all();
    platform::remove_download_leftovers(download_folder());
}

unsigned refused_downloads() {
    return g_refusals;
}

} // namespace zolvane
