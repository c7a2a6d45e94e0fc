#pragma once
// Watches a web view's main-frame loads: failures to reach the address (told apart from
// cancelled loads, which are none), responses the owner does not want shown, and commits.

#include "core/server/reachability.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace zolvane::platform {

struct LoadFailure {
    std::string uri;
    FailureKind kind = FailureKind::other;
    long status = 0;         // the HTTP status of a refused response
    std::string certificate; // DER bytes of the certificate behind a TLS failure
};

struct LoadWatch {
    // Whether failures of this address are the owner's to show; others keep the engine's own
    // handling.
    std::function<bool(const std::string& uri)> owns;
    // Asked for each main-frame response; true stops it from being shown and reports it as a
    // failure of kind `password` (401), `proxy_password` (407) or else `gateway`.
    std::function<bool(const std::string& uri, long status)> refuse_response;
    // A main-frame load that failed to reach its address. Reported from the main loop after
    // the engine's signal has returned, so the owner may load another page.
    std::function<void(const LoadFailure& failure)> failed;
    // A main-frame load committed (its page is now the view's).
    std::function<void(const std::string& uri)> committed;
    // Asked when a main-frame page committed with a certificate that the system does not
    // trust (`der`): the engine's exception for it holds for every port of the host, so the
    // owner says whether this origin may have it. False stops the page and reports a TLS
    // failure of it (an address the owner does not own is replaced by a blank page).
    std::function<bool(const std::string& uri, std::string_view der)> accept_certificate;
};

// Not a failure of the address: a load cancelled by the engine (stopped, or replaced by
// another navigation), or one stopped by a policy decision, a plug-in or a download.
bool is_cancellation(const GError* error);
// The kind of a load error that is a failure.
FailureKind failure_kind_of(const GError* error);

void watch_loads(WebKitWebView* view, LoadWatch watch);

} // namespace zolvane::platform
