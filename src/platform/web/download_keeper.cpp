/*
 * Handles the downloads of a WebKit context under rules supplied by the caller. on_started accepts
 * or cancels each new download, attaches a DownloadState as object data, and holds a reference in
 * m_running. on_decide checks the final answered URI again, makes a private workspace and points
 * the download at a file inside it. on_failed records the first error; on_finished names the file
 * and reports it as named, kept, refused or failed. watch hooks each view so frame attachments are
 * ignored and user clicks and keys reach on_user_acted. end_all cancels and cleans up everything
 * still running.
 */
#include "platform/web/download_keeper.hpp"

#include "core/desktop/download_name.hpp"
#include "platform/runtime/glib_handle.hpp"
#include "platform/web/download_files.hpp"

#include <gdk/gdkkeysyms.h>
#include <libsoup/soup.h>

#include <string_view>

namespace zolvane::platform {

namespace {

// The data is set with a destroy function, so the state is deleted when the download is finalized.
constexpr const char* state_key = "download-keeper-state";

// What we know of one accepted download.
struct DownloadState {
    std::string name; // the plain name it is to get
    std::filesystem::path folder;
    // Also copied into m_running, so end_all can remove it.
    std::filesystem::path workspace; // our private folder; empty until its destination is set
    // Holds only the first failure, since on_failed returns once `failed` is set.
    std::string failure;
    bool failed = false;
    bool refused = false; // stopped by us: nothing to tell
};

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), state_key));
}

// The engine makes a download of every response that says "attachment".
bool is_attachment(WebKitURIResponse* response) {
    // "Attachment; filename=a.txt" is cut to "Attachment" and matches regardless of case.
    // "inline", "attachments" or a missing header do not.
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* value =
        headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value)
        return false;
    std::string_view kind(value);
    kind = kind.substr(0, kind.find(';'));
    while (!kind.empty() && (kind.front() == ' ' || kind.front() == '\t'))
        kind.remove_prefix(1);
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t'))
        kind.remove_suffix(1);
    // The length test makes this a whole-word match; an empty kind compares equal over zero
    // characters but fails that test.
    return g_ascii_strncasecmp(kind.data(), "attachment", kind.size()) == 0 &&
           kind.size() == std::string_view("attachment").size();
}

// Returns FALSE so the view still handles the event; an empty on_user_acted is skipped.
gboolean on_button(GtkWidget* view, GdkEvent*, gpointer data) {
    auto* acted = static_cast<std::function<void(WebKitWebView*)>*>(data);
    if (*acted)
        (*acted)(WEBKIT_WEB_VIEW(view));
    return FALSE;
}

// Any other key returns FALSE without reporting.
gboolean on_key(GtkWidget* view, GdkEventKey* event, gpointer data) {
    // Keys that follow a link or press a button; typing is no click.
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
        return on_button(view, nullptr, data);
    default:
        return FALSE;
    }
}

} // namespace

DownloadKeeper::DownloadKeeper(WebKitWebContext* context, DownloadRules rules)
    : m_context(context), m_rules(std::move(rules)) {
    // The handler id is kept so the destructor can disconnect it; the download handlers instead
    // use `this` as data.
    m_started = g_signal_connect(context, "download-started",
                                 G_CALLBACK(&DownloadKeeper::on_started), this);
}

DownloadKeeper::~DownloadKeeper() {
    // Disconnecting first stops new downloads from being accepted while end_all runs.
    if (m_started)
        g_signal_handler_disconnect(m_context, m_started);
    end_all();
}

gboolean DownloadKeeper::on_frame_response(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
    // Returning FALSE leaves every other decision to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    // The top document's own responses go on to become downloads that on_started then judges;
    // responses that are not attachments are left alone.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
        !is_attachment(response))
        return FALSE;
    // Only the top document downloads: a frame's attachment is not loaded at all.
    webkit_policy_decision_ignore(decision);
    auto* self = static_cast<DownloadKeeper*>(data);
    if (self->m_rules.on_refused) {
        const char* uri = webkit_uri_response_get_uri(response);
        self->m_rules.on_refused(uri ? uri : "");
    }
    return TRUE;
}

void DownloadKeeper::watch(WebKitWebView* view) {
    // None of these handlers is disconnected in this code.
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DownloadKeeper::on_frame_response), this);
    // The rules live as long as the keeper, which lives as long as the views.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), &m_rules.on_user_acted);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), &m_rules.on_user_acted);
}

void DownloadKeeper::end_all() {
    // While set, on_finished returns at once for downloads being cancelled here.
    m_ending = true;
    // Moved into a local map, so a forget reached during cancellation cannot erase entries from
    // the map being iterated.
    auto running = std::move(m_running);
    m_running.clear();
    for (auto& [download, workspace] : running) {
        // Disconnected before cancelling, so none of this keeper's handlers run for the cancelled
        // download.
        g_signal_handlers_disconnect_by_data(download, this);
        webkit_download_cancel(download);
        if (!workspace.empty())
            remove_download_workspace(workspace);
        // Drops the reference taken in on_started.
        g_object_unref(download);
    }
    m_ending = false;
}

// A download not tracked (already forgotten, or ended by end_all) is left alone, so on_started's
// one g_object_ref is released only once.
void DownloadKeeper::forget(WebKitDownload* download) {
    auto found = m_running.find(download);
    if (found == m_running.end())
        return;
    m_running.erase(found);
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
}

void DownloadKeeper::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<DownloadKeeper*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    WebKitWebView* view = webkit_download_get_web_view(download);
    // Refused when there is no URI, no accept rule, accept says no, or may_start says no; a
    // missing may_start allows the download. A refused download gets no state and no handlers.
    if (!uri || !self->m_rules.accept || !self->m_rules.accept(uri, view) ||
        (self->m_rules.may_start && !self->m_rules.may_start(view))) {
        webkit_download_cancel(download);
        if (self->m_rules.on_refused)
            self->m_rules.on_refused(uri ? uri : "");
        return;
    }
    g_object_set_data_full(G_OBJECT(download), state_key, new DownloadState(),
                           [](gpointer state) { delete static_cast<DownloadState*>(state); });
    self->m_running.emplace(download, std::filesystem::path());
    // The reference held by m_running; forget or end_all releases it.
    g_object_ref(download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&DownloadKeeper::on_decide), self);
    g_signal_connect(download, "failed", G_CALLBACK(&DownloadKeeper::on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(&DownloadKeeper::on_finished), self);
}

// Returning TRUE tells WebKit the destination question is handled, even when the download is
// cancelled.
gboolean DownloadKeeper::on_decide(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<DownloadKeeper*>(data);
    DownloadState* state = state_of(download);
    if (!state)
        return FALSE;
    state->name = plain_file_name(suggested ? suggested : "");
    // Where the answer came from, after any redirect.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
    // A second check, against the URI that finally answered after redirects. accept is never empty
    // here, since on_started refuses every download when it is.
    if (!answered || !self->m_rules.accept(answered, webkit_download_get_web_view(download))) {
        state->refused = true;
        webkit_download_cancel(download);
        if (self->m_rules.on_refused)
            self->m_rules.on_refused(answered ? answered : "");
        return TRUE;
    }
    state->folder = self->m_rules.folder ? self->m_rules.folder() : std::filesystem::path();
    auto workspace = make_download_workspace(state->folder);
    if (!workspace) {
        state->failed = true;
        state->failure = workspace.error();
        // `failed` is set first, so on_failed keeps this workspace error rather than the
        // cancellation's error; on_finished then reports it.
        webkit_download_cancel(download);
        return TRUE;
    }
    state->workspace = *workspace;
    // The m_running copy lets end_all remove this workspace.
    if (auto found = self->m_running.find(download); found != self->m_running.end())
        found->second = *workspace;
    const auto destination = *workspace / std::string(download_workspace_file);
    GCharPtr uri(g_filename_to_uri(destination.c_str(), nullptr, nullptr));
    // The file is new in a fresh folder; refusing overwrite keeps WebKit from replacing whatever
    // might appear there.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void DownloadKeeper::on_failed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* state = state_of(download);
    if (!state || state->failed)
        return;
    state->failed = true;
    state->failure = error_text(error);
}

void DownloadKeeper::on_finished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<DownloadKeeper*>(data);
    DownloadState* state = state_of(download);
    // With no state, the download was never accepted here; while ending, end_all does the
    // clean-up.
    if (!state || self->m_ending)
        return;
    // The download is ours until this returns.
    GObjectPtr<WebKitDownload> held = retain(download);
    // forget disconnects these handlers and drops m_running's reference; `held` keeps the download
    // alive until this returns.
    self->forget(download);
    // Empty when decide-destination never ran, for example after an early cancel; the response's
    // suggested name is then used.
    if (state->name.empty()) {
        WebKitURIResponse* response = webkit_download_get_response(download);
        const char* suggested =
            response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
        state->name = plain_file_name(suggested ? suggested : "");
    }
    // Stopped before its destination by an answer of another origin (a redirect the engine
    // would not follow): a refusal, not a failure to tell.
    if (!state->refused && state->workspace.empty()) {
        WebKitURIResponse* response = webkit_download_get_response(download);
        const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
        if (answered && *answered &&
            !self->m_rules.accept(answered, webkit_download_get_web_view(download))) {
            state->refused = true;
            if (self->m_rules.on_refused)
                self->m_rules.on_refused(answered);
        }
    }
    // A refusal tells nothing more; only a workspace already made is removed.
    if (state->refused) {
        if (!state->workspace.empty())
            remove_download_workspace(state->workspace);
        return;
    }
    // On named, name_finished_download has removed the workspace; on kept, the workspace is kept
    // visible. Both return before the removal below.
    if (!state->failed && !state->workspace.empty()) {
        const auto finished = name_finished_download(
            state->workspace, state->workspace / std::string(download_workspace_file),
            state->folder, state->name);
        switch (finished.outcome) {
        case FinishedFile::Outcome::named:
            if (self->m_rules.on_finished)
                self->m_rules.on_finished(finished.path);
            return;
        case FinishedFile::Outcome::kept:
            if (self->m_rules.on_kept)
                self->m_rules.on_kept(state->name, finished.path, finished.reason);
            return;
        case FinishedFile::Outcome::failed:
            state->failed = true;
            state->failure = finished.reason;
            break;
        }
    }
    // Reached on failure, or when no workspace was ever made; `failure` may be empty when no error
    // was recorded.
    if (!state->workspace.empty())
        remove_download_workspace(state->workspace);
    if (self->m_rules.on_failed)
        self->m_rules.on_failed(state->name, state->failure);
}

} // namespace zolvane::platform
