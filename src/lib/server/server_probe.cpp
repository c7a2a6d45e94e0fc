/*
 * Probes an origin with a GET of its well-known zolvane.json under the given deadline and CA,
 * adding the certificate pinned for that origin when an app exists. Transport failures and 401 or
 * 407 answers become texts for the user, and any other answer is judged by judge_probe_answer.
 * Each attempt also records the certificate it was refused on, or none.
 */
#include "lib/server/server_probe.hpp"

#include "core/server/probe.hpp"
#include "core/server/reachability.hpp"
#include "lib/server/certificate_trust.hpp"
#include "platform/network/http_client.hpp"

#include <fmt/format.h>

namespace zolvane {

Result<std::string> probe_server(const std::string& origin, const ProbeOptions& options) {
    HttpRequest request;
    request.url = fmt::format("{}/.well-known/zolvane.json", origin);
    request.deadline = options.deadline;
    request.ca_file = options.ca_file;
    // Without a current app, no certificate is pinned.
    App* app = current_app();
    if (app)
        request.pinned_certificate = pinned_certificate(*app, origin);
    const auto response = http_get_detailed(request);
    // The certificate this attempt failed on is offered on the first-run page; any other
    // outcome takes an earlier offer back.
    note_certificate_attempt(origin,
                             response ? std::string() : response.error().refused_certificate);
    if (!response)
        return fail(fmt::format("Could not reach {}: {}", origin, response.error().text));
    // A password demand gets its own text, and a proxy's demand is worded apart from the server's.
    if (auto asks = password_failure(response->status)) {
        if (*asks == FailureKind::proxy_password)
            return fail(fmt::format("Could not reach {}: the proxy asks for a password.", origin));
        return fail(fmt::format("{} asks for a password.", origin));
    }
    return judge_probe_answer(origin, response->status, response->body);
}

} // namespace zolvane
