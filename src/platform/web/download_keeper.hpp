#pragma once
// Downloads of the web context: each one is accepted or refused by a rule, written under a
// temporary name in the download folder, and given its final name only once complete (made
// unique, never overwriting anything). Nothing here blocks. Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zolvane::platform {

struct DownloadRules {
    // Whether the download of `uri`, started by `view` (null when no view started it), may run.
    std::function<bool(const std::string& uri, WebKitWebView* view)> accept;
    // The folder to save into (made when missing).
    std::function<std::filesystem::path()> folder;
    std::function<void(const std::filesystem::path& file)> on_finished;
    // `name`: the plain name it would have had; `reason`: what went wrong.
    std::function<void(const std::string& name, const std::string& reason)> on_failed;
};

class DownloadKeeper {
public:
    DownloadKeeper(WebKitWebContext* context, DownloadRules rules);
    ~DownloadKeeper();
    DownloadKeeper(const DownloadKeeper&) = delete;
    DownloadKeeper& operator=(const DownloadKeeper&) = delete;

private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);

    WebKitWebContext* m_context;
    DownloadRules m_rules;
    gulong m_started = 0;
};

// Moves `partial` to `folder/name`, or "name (1)…" when that exists: never over another file.
// The final path, or the system's error text.
std::filesystem::path move_to_unique_name(const std::filesystem::path& partial,
                                          const std::filesystem::path& folder,
                                          const std::string& name, std::string& error);

} // namespace zolvane::platform
