#include "lib/server/reachability.hpp"

#include "core/server/reachability.hpp"
#include "core/url/url.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/server/certificate_trust.hpp"
#include "lib/server/server_choice.hpp"
#include "lib/window/main_window.hpp"
#include "platform/network/http_client.hpp"
#include "platform/network/network_watch.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/runtime/task_pool.hpp"
#include "platform/web/load_watch.hpp"
#include "platform/web/navigation_hooks.hpp"
#include "platform/window/shell.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <utility>

namespace zolvane {

namespace {

// One spell of unreachability of the saved server. Main thread only.
struct Spell {
    bool active = false;
    std::string origin; // the saved server's origin
    std::string target; // where the user was going
    FailureKind kind = FailureKind::other;
    long status = 0;
    RetrySchedule schedule;
    guint timer = 0;
    gint64 next_attempt_at = 0; // monotonic microseconds; 0 while none is planned
    bool navigating = false;    // an attempt succeeded and the view is loading the target
    bool user_waiting = false;  // "Try again" came while an attempt of our own was in flight
    unsigned generation = 0;    // bumped when a spell ends: late answers are dropped
};

Spell spell;
std::atomic<unsigned> attempts_started{0};

std::optional<std::string> saved_origin(App& app) {
    const auto server = app.settings.copy().server;
    if (!server)
        return std::nullopt;
    auto url = Url::parse(*server);
    if (!url)
        return std::nullopt;
    return url->origin_text();
}

// An address on the saved server's origin.
bool on_saved_server(App& app, const std::string& uri) {
    const auto origin = saved_origin(app);
    auto url = Url::parse(uri);
    return origin && url && (url->scheme() == "http" || url->scheme() == "https") &&
           url->origin_text() == *origin;
}

bool is_unreachable_page(const std::string& uri) {
    return platform::Shell::exists() &&
           uri == platform::Shell::get().web().page_url(unreachable_page);
}

nlohmann::json state_json(App& app) {
    if (!spell.active)
        return {{"active", false}};
    auto url = Url::parse(spell.origin);
    nlohmann::json state = {
        {"active", true},
        {"server", spell.origin},
        {"host", url ? url->host_and_port() : spell.origin},
        {"target", spell.target},
        {"failure", std::string(failure_kind_name(spell.kind))},
        {"status", spell.status},
        {"trying", spell.schedule.in_flight()},
        {"retry_in_ms", nullptr},
        {"certificate", refused_certificate_json(app, spell.origin)},
    };
    if (!spell.schedule.in_flight() && spell.next_attempt_at > 0) {
        const gint64 left = spell.next_attempt_at - g_get_monotonic_time();
        state["retry_in_ms"] = left > 0 ? left / 1000 : 0;
    }
    return state;
}

void tell_page(App& app) {
    WebKitWebView* content = main_view(content_view_label);
    if (!content || !platform::Shell::exists())
        return;
    const std::string payload =
        state_json(app).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::Shell::get().web().emit(content, "reachability", payload);
}

void cancel_timer() {
    if (spell.timer != 0)
        g_source_remove(spell.timer);
    spell.timer = 0;
    spell.next_attempt_at = 0;
}

// `asked`: the user asked for this attempt, so a password may be asked for too; attempts of
// our own never open a dialog.
void attempt(App& app, bool asked = false);

void plan_next_attempt(App& app) {
    cancel_timer();
    const auto delay = spell.schedule.next_delay();
    spell.next_attempt_at =
        g_get_monotonic_time() + static_cast<gint64>(delay.count()) * G_USEC_PER_SEC;
    spell.timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count() * 1000),
        +[](gpointer data) -> gboolean {
            spell.timer = 0;
            spell.next_attempt_at = 0;
            attempt(*static_cast<App*>(data));
            return G_SOURCE_REMOVE;
        },
        &app, nullptr);
}

void show_page() {
    WebKitWebView* content = main_view(content_view_label);
    if (!content)
        return;
    const std::string page = platform::Shell::get().web().page_url(unreachable_page);
    const char* current = webkit_web_view_get_uri(content);
    // Already there: the page follows the state through the event.
    if (current && page == current && !webkit_web_view_is_loading(content))
        return;
    platform::load_by_program(content, page);
}

struct Outcome {
    bool reachable = false;
    FailureKind kind = FailureKind::other;
    long status = 0;
};

// On a worker: can the origin be reached now? Any answer but a gateway's failure counts.
Outcome check_origin(App& app, const std::string& origin, bool may_ask_password) {
    const ProbeOptions options = current_probe_options();
    HttpRequest request;
    request.url = fmt::format("{}/.well-known/zolvane.json", origin);
    request.deadline = options.deadline;
    request.ca_file = options.ca_file;
    request.pinned_certificate = pinned_certificate(app, origin);
    request.may_ask_credentials = may_ask_password;
    const auto response = http_get_detailed(request);
    note_certificate_attempt(origin,
                             response ? std::string() : response.error().refused_certificate);
    if (!response)
        return {false, response.error().kind, 0};
    if (auto asks = password_failure(response->status))
        return {false, *asks, response->status};
    if (is_gateway_status(response->status))
        return {false, FailureKind::gateway, response->status};
    return {true, FailureKind::other, response->status};
}

void finish_attempt(App& app, unsigned generation, const Outcome& outcome) {
    if (!spell.active || generation != spell.generation)
        return;
    note_server_reachability(
        spell.origin, outcome.reachable
                          ? fmt::format("attempt answered ({}), loading the page", outcome.status)
                          : fmt::format("attempt failed: {} ({})", failure_kind_name(outcome.kind),
                                        outcome.status));
    if (outcome.reachable) {
        // Still in flight until the view has the server's page or fails again.
        spell.navigating = true;
        if (WebKitWebView* content = main_view(content_view_label))
            webkit_web_view_load_uri(content, spell.target.c_str());
        return;
    }
    spell.kind = outcome.kind;
    spell.status = outcome.status;
    spell.schedule.failed();
    // Our own attempt never asks for a password; the one the user asked for does.
    const bool asks_password =
        outcome.kind == FailureKind::password || outcome.kind == FailureKind::proxy_password;
    if (std::exchange(spell.user_waiting, false) && asks_password)
        return attempt(app, true);
    plan_next_attempt(app);
    tell_page(app);
}

void attempt(App& app, bool asked) {
    if (!spell.active || !spell.schedule.begin())
        return;
    cancel_timer();
    ++attempts_started;
    tell_page(app);
    const unsigned generation = spell.generation;
    platform::async_runtime().spawn_blocking([&app, generation, asked, origin = spell.origin] {
        Outcome outcome;
        try {
            outcome = check_origin(app, origin, asked);
        } catch (...) {
        }
        platform::post_to_main(
            [&app, generation, outcome] { finish_attempt(app, generation, outcome); });
    });
}

void on_failure(App& app, const platform::LoadFailure& failure) {
    // The view's own attempt: its certificate is on offer only when it failed on it.
    if (auto url = Url::parse(failure.uri))
        note_certificate_attempt(url->origin_text(), failure.kind == FailureKind::tls
                                                         ? failure.certificate
                                                         : std::string());
    const std::string origin = saved_origin(app).value_or("");
    // A failure of another server than the spell's (the user chose anew) starts a new spell.
    if (!spell.active || spell.origin != origin) {
        cancel_timer();
        Spell fresh;
        fresh.generation = spell.generation + 1;
        fresh.active = true;
        spell = fresh;
    } else if (spell.navigating) {
        // The attempt's own navigation failed: that attempt counts as failed.
        spell.navigating = false;
        spell.schedule.failed();
    }
    spell.origin = origin;
    note_server_reachability(origin, fmt::format("page could not be shown: {} ({})",
                                                 failure_kind_name(failure.kind), failure.status));
    spell.target = failure.uri;
    spell.kind = failure.kind;
    spell.status = failure.status;
    if (!spell.schedule.in_flight())
        plan_next_attempt(app);
    show_page();
    tell_page(app);
}

void on_commit(App& app, const std::string& uri) {
    if (is_unreachable_page(uri) || !spell.active)
        return;
    // The server's page is back, or the user went elsewhere: this spell is over.
    log_event("server page shown again: " + uri);
    cancel_timer();
    Spell over;
    over.generation = spell.generation + 1;
    spell = over;
    tell_page(app);
}

} // namespace

void watch_reachability(App& app, WebKitWebView* content) {
    platform::LoadWatch watch;
    watch.owns = [&app](const std::string& uri) {
        return on_saved_server(app, uri);
    };
    watch.refuse_response = [&app](const std::string& uri, long status) {
        return (is_gateway_status(status) || password_failure(status)) && on_saved_server(app, uri);
    };
    watch.failed = [&app](const platform::LoadFailure& failure) {
        on_failure(app, failure);
    };
    watch.committed = [&app](const std::string& uri) {
        on_commit(app, uri);
    };
    watch.accept_certificate = [&app](const std::string& uri, std::string_view der) {
        return certificate_accepted_in_view(app, uri, der);
    };
    platform::watch_loads(content, std::move(watch));
    static bool listening = false;
    if (listening)
        return;
    listening = true;
    platform::watch_network([&app] { retry_server_now(app); });
    on_certificate_trusted([&app](const std::string& origin) {
        if (spell.active && spell.origin == origin)
            retry_server_now(app);
    });
}

void retry_server_now(App& app) {
    if (spell.active && !spell.schedule.in_flight())
        attempt(app);
}

unsigned reachability_attempts_started() {
    return attempts_started.load();
}

void server_reachability_command(App& app, const CommandArgs&,
                                 const platform::CommandReplyPtr& reply) {
    reply->resolve(state_json(app).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void retry_server_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    if (spell.active && spell.schedule.in_flight())
        spell.user_waiting = true;
    else if (spell.active)
        attempt(app, true);
    reply->resolve("null");
}

} // namespace zolvane
