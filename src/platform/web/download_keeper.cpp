#include "platform/web/download_keeper.hpp"

#include "core/desktop/download_name.hpp"
#include "platform/runtime/glib_handle.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zolvane::platform {

namespace {

constexpr const char* state_key = "download-keeper-state";
constexpr unsigned max_attempts = 10000;

// What we know of one accepted download.
struct DownloadState {
    std::string name; // the plain name it is to get
    std::filesystem::path folder;
    std::filesystem::path partial; // empty until its destination is decided
    std::string failure;
    bool failed = false;
};

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), state_key));
}

// Creates an empty "…part" file of our own beside where the download goes.
std::filesystem::path reserve_partial(const std::filesystem::path& folder, const std::string& name,
                                      std::string& error) {
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        const auto path =
            folder / ("." + name + (attempt ? "." + std::to_string(attempt) : "") + ".part");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            error = std::strerror(errno);
            return {};
        }
    }
    error = std::strerror(EEXIST);
    return {};
}

} // namespace

std::filesystem::path move_to_unique_name(const std::filesystem::path& partial,
                                          const std::filesystem::path& folder,
                                          const std::string& name, std::string& error) {
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        const auto target = folder / numbered_file_name(name, attempt);
        // A hard link never replaces an existing name; the temporary name then goes.
        if (::link(partial.c_str(), target.c_str()) == 0) {
            ::unlink(partial.c_str());
            return target;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: rename, after checking the name is free.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
            std::error_code exists_error;
            if (std::filesystem::exists(target, exists_error))
                continue;
            if (::rename(partial.c_str(), target.c_str()) == 0)
                return target;
        }
        error = std::strerror(errno);
        return {};
    }
    error = std::strerror(EEXIST);
    return {};
}

DownloadKeeper::DownloadKeeper(WebKitWebContext* context, DownloadRules rules)
    : m_context(context), m_rules(std::move(rules)) {
    m_started = g_signal_connect(context, "download-started",
                                 G_CALLBACK(&DownloadKeeper::on_started), this);
}

DownloadKeeper::~DownloadKeeper() {
    if (m_started)
        g_signal_handler_disconnect(m_context, m_started);
}

void DownloadKeeper::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<DownloadKeeper*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !self->m_rules.accept ||
        !self->m_rules.accept(uri, webkit_download_get_web_view(download))) {
        webkit_download_cancel(download);
        return;
    }
    g_object_set_data_full(G_OBJECT(download), state_key, new DownloadState(),
                           [](gpointer state) { delete static_cast<DownloadState*>(state); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(&DownloadKeeper::on_decide), self);
    g_signal_connect(download, "failed", G_CALLBACK(&DownloadKeeper::on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(&DownloadKeeper::on_finished), self);
}

gboolean DownloadKeeper::on_decide(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<DownloadKeeper*>(data);
    DownloadState* state = state_of(download);
    if (!state)
        return FALSE;
    state->name = plain_file_name(suggested ? suggested : "");
    state->folder = self->m_rules.folder ? self->m_rules.folder() : std::filesystem::path();
    std::error_code made;
    std::filesystem::create_directories(state->folder, made);
    std::string error;
    state->partial = reserve_partial(state->folder, state->name, error);
    if (state->partial.empty()) {
        state->failed = true;
        state->failure = error;
        webkit_download_cancel(download);
        return TRUE;
    }
    GCharPtr uri(g_filename_to_uri(state->partial.c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(download, TRUE);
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
    if (!state)
        return;
    if (state->name.empty()) {
        WebKitURIResponse* response = webkit_download_get_response(download);
        const char* suggested =
            response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
        state->name = plain_file_name(suggested ? suggested : "");
    }
    if (!state->failed && !state->partial.empty()) {
        std::string error;
        auto final_path = move_to_unique_name(state->partial, state->folder, state->name, error);
        if (!final_path.empty()) {
            if (self->m_rules.on_finished)
                self->m_rules.on_finished(final_path);
            return;
        }
        state->failed = true;
        state->failure = error;
    }
    if (!state->partial.empty())
        ::unlink(state->partial.c_str());
    if (self->m_rules.on_failed)
        self->m_rules.on_failed(state->name, state->failure);
}

} // namespace zolvane::platform
