/*
 * Probes an origin with a GET of its well-known zolvane.json under the given deadline and CA. A
 * transport failure becomes "Could not reach …", and any answer is judged by judge_probe_answer.
 */
#include "lib/server_probe.hpp"

#include "core/probe.hpp"
#include "platform/http_client.hpp"

#include <fmt/format.h>

namespace zolvane {

Result<std::string> probe_server(const std::string& origin, const ProbeOptions& options) {
    HttpRequest request;
    request.url = fmt::format("{}/.well-known/zolvane.json", origin);
    request.deadline = options.deadline;
    request.ca_file = options.ca_file;
    const auto response = http_get(request);
    if (!response)
        return fail(fmt::format("Could not reach {}: {}", origin, response.error()));
    return judge_probe_answer(origin, response->status, response->body);
}

} // namespace zolvane
