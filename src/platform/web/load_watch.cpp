/*
 * Attaches a LoadWatch to a web view and turns the view's load signals into its callbacks. Four
 * handlers decide or filter: response policy decisions, TLS load failures, other load failures,
 * and commits checked for certificate exceptions. Each failure the owner owns is handled here, so
 * the engine shows nothing of its own. The report reaches `failed` later from an idle callback,
 * after the signal has returned.
 */
#include "platform/web/load_watch.hpp"

#include "platform/network/tls_certificate.hpp"

#include <string_view>
#include <utility>

namespace zolvane::platform {

namespace {

// The failure is moved into a heap Report. That Report is handed to a one-shot idle source and
// freed by its destroy-notify once the callback has run.
void report_later(LoadWatch* watch, LoadFailure failure) {
    struct Report {
        LoadWatch* watch;
        LoadFailure failure;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* report = static_cast<Report*>(data);
            if (report->watch->failed)
                report->watch->failed(report->failure);
            return G_SOURCE_REMOVE;
        },
        new Report{watch, std::move(failure)},
        +[](gpointer data) { delete static_cast<Report*>(data); });
}

// Only main-frame main-resource responses go to `refuse_response`; anything else returns FALSE and
// keeps the default handling. Ignoring the decision stops the page, and the failure kind comes
// from `password_failure`, or `gateway` when it gives none.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !watch->refuse_response)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Without a response or a request URI nothing is decided.
    if (!response || !uri)
        return FALSE;
    const long status = static_cast<long>(webkit_uri_response_get_status_code(response));
    if (!watch->refuse_response(uri, status))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    // A 401 or 407 refused here is one whose password the user did not give.
    report_later(
        watch,
        LoadFailure{uri, password_failure(status).value_or(FailureKind::gateway), status, {}});
    return TRUE;
}

// True only for a non-null URI when an `owns` callback exists and accepts it.
bool owned(const LoadWatch* watch, const char* uri) {
    return uri && watch->owns && watch->owns(uri);
}

gboolean on_tls_failure(WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                        GTlsCertificateFlags, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    // Unowned addresses return FALSE, leaving the engine's own TLS handling.
    if (!owned(watch, uri))
        return FALSE;
    report_later(watch,
                 LoadFailure{uri ? uri : "", FailureKind::tls, 0, certificate_der(certificate)});
    return TRUE; // handled: no second report through load-failed
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                        gpointer data) {
    // A null error also counts as a cancellation here.
    if (is_cancellation(error))
        return FALSE;
    // The network layer's own cancellation (seen for a view's first load, when a connection to
    // the same origin failed its handshake first) is a failure of this load, unless the view
    // has moved on to another address.
    const char* current = webkit_web_view_get_uri(view);
    // When the view already shows another, non-empty address, a GIO cancellation of this URI is
    // ignored. When the view's address equals the failed URI, or the view has none yet, the
    // failure goes on to be reported.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && current && *current &&
        (!uri || std::string_view(uri) != current))
        return FALSE;
    auto* watch = static_cast<LoadWatch*>(data);
    if (!owned(watch, uri))
        return FALSE;
    report_later(watch, LoadFailure{uri, failure_kind_of(error), 0, {}});
    return TRUE; // handled: the engine shows no error page of its own
}

// A reference on the view is held until the idle callback has loaded the blank page.
void blank_later(WebKitWebView* view) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(data), "about:blank");
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
}

// A page that the engine showed only through a certificate exception made for another origin
// of its host: stopped, and reported as the TLS failure it is. True when it was refused.
bool refused_certificate(WebKitWebView* view, LoadWatch* watch, const std::string& uri) {
    if (!watch->accept_certificate)
        return false;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
    // No TLS info, no certificate, or no errors means there is no untrusted certificate to ask
    // about.
    if (!webkit_web_view_get_tls_info(view, &certificate, &errors) || !certificate || errors == 0)
        return false;
    const std::string der = certificate_der(certificate);
    if (watch->accept_certificate(uri, der))
        return false;
    // Stopped first. An owned address is then reported as a TLS failure; any other is replaced by
    // a blank page later.
    webkit_web_view_stop_loading(view);
    if (owned(watch, uri.c_str()))
        report_later(watch, LoadFailure{uri, FailureKind::tls, 0, der});
    else
        blank_later(view);
    return true;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    // Only commits matter. The certificate check runs before `committed`, so a refused page is
    // never reported as committed.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    const char* current = webkit_web_view_get_uri(view);
    if (!current)
        return;
    const std::string uri = current;
    if (refused_certificate(view, watch, uri))
        return;
    if (watch->committed)
        watch->committed(uri);
}

} // namespace

// Network errors count only when cancelled, and policy, plug-in and download errors always count.
// Every other domain is a failure, including a GIO cancellation, which `on_load_failed` filters on
// its own.
bool is_cancellation(const GError* error) {
    if (!error)
        return true;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
           error->domain == WEBKIT_DOWNLOAD_ERROR;
}

// Resolver errors and GIO host-not-found both map to `unresolved`. Any unlisted domain or code
// maps to `other`.
FailureKind failure_kind_of(const GError* error) {
    if (!error)
        return FailureKind::other;
    if (error->domain == G_RESOLVER_ERROR)
        return FailureKind::unresolved;
    if (error->domain == G_TLS_ERROR)
        return FailureKind::tls;
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CONNECTION_REFUSED)
            return FailureKind::refused;
        if (error->code == G_IO_ERROR_TIMED_OUT)
            return FailureKind::timed_out;
        if (error->code == G_IO_ERROR_HOST_NOT_FOUND)
            return FailureKind::unresolved;
    }
    return FailureKind::other;
}

void watch_loads(WebKitWebView* view, LoadWatch watch) {
    // The watch moves to the heap and is owned by the view's data, freed with the view. The
    // handlers receive its raw pointer.
    auto* owned = new LoadWatch(std::move(watch));
    g_object_set_data_full(G_OBJECT(view), "shell-load-watch", owned,
                           [](gpointer data) { delete static_cast<LoadWatch*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owned);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failure), owned);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), owned);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), owned);
}

} // namespace zolvane::platform
