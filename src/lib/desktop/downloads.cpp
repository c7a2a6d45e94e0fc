#include "lib/desktop/downloads.hpp"

#include "core/desktop/app_info.hpp"
#include "core/desktop/user_dirs.hpp"
#include "core/settings/file_io.hpp"
#include "core/url/url.hpp"
#include "lib/app/native_text.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/window/main_window.hpp"
#include "platform/desktop/system_opener.hpp"
#include "platform/runtime/glib_handle.hpp"
#include "platform/web/download_keeper.hpp"
#include "platform/window/shell.hpp"

#include <cstdlib>
#include <memory>

namespace zolvane {

namespace {

std::unique_ptr<platform::DownloadKeeper> g_keeper;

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

void tell(std::string summary, std::string body,
          std::vector<std::pair<std::string, std::string>> actions = {},
          std::function<void(const std::string&)> on_action = {}) {
    auto* notifier = desktop_notifier();
    if (!notifier)
        return;
    platform::DesktopNotification notice;
    notice.app_name = product_name;
    notice.app_icon = app_id;
    notice.desktop_entry = app_id;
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
    platform::DownloadRules rules;
    rules.accept = [&app](const std::string& uri, WebKitWebView* view) {
        const bool accepted = from_server(app, uri, view);
        log_event((accepted ? "download started: " : "download refused (not the server's): ") +
                  uri);
        return accepted;
    };
    rules.folder = &download_folder;
    rules.on_finished = &downloaded;
    rules.on_failed = &download_failed;
    g_keeper = std::make_unique<platform::DownloadKeeper>(platform::Shell::get().web().context(),
                                                          std::move(rules));
}

} // namespace zolvane
