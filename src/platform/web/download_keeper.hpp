#pragma once
// Downloads of the web context: each one is accepted or refused by rules (where it comes
// from, where it was redirected to, whether the page may start one now), written inside a
// private folder of its own in the download folder (download_files.hpp), and given its final
// name only once complete (made unique, never overwriting anything, never lost). A frame's
// response never becomes a download. Nothing here blocks. Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace zolvane::platform {

struct DownloadRules {
    // Whether a download of `uri` in `view` (null when no view started it) may come from
    // there: asked for the address asked for and again for the one that answered.
    std::function<bool(const std::string& uri, WebKitWebView* view)> accept;
    // Whether `view` may start one more download now (asked once per accepted download).
    std::function<bool(WebKitWebView* view)> may_start;
    // The user clicked or pressed a key in a watched view.
    std::function<void(WebKitWebView* view)> on_user_acted;
    // A download that did not start; `uri` is the address asked for or the answering one.
    std::function<void(const std::string& uri)> on_refused;
    // The folder to save into (made when missing).
    std::function<std::filesystem::path()> folder;
    std::function<void(const std::filesystem::path& file)> on_finished;
    // The file is complete but could not be given its name: it is kept at `kept`.
    std::function<void(const std::string& name, const std::filesystem::path& kept,
                       const std::string& reason)>
        on_kept;
    // `name`: the plain name it would have had; `reason`: what went wrong.
    std::function<void(const std::string& name, const std::string& reason)> on_failed;
};

class DownloadKeeper {
public:
    DownloadKeeper(WebKitWebContext* context, DownloadRules rules);
    // Ends every running download and removes its private folder.
    ~DownloadKeeper();
    DownloadKeeper(const DownloadKeeper&) = delete;
    DownloadKeeper& operator=(const DownloadKeeper&) = delete;

    // Watches `view` for the user's clicks and keys, and refuses downloads of its frames.
    void watch(WebKitWebView* view);
    // Cancels the running downloads without a word and removes their private folders.
    void end_all();

private:
    static gboolean on_frame_response(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self);
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    void forget(WebKitDownload* download);

    WebKitWebContext* m_context;
    DownloadRules m_rules;
    gulong m_started = 0;
    // The running downloads, each with a reference, and the private folder each writes in.
    std::map<WebKitDownload*, std::filesystem::path> m_running;
    bool m_ending = false;
};

} // namespace zolvane::platform
