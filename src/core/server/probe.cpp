/*
 * Decides from a probe's HTTP status and body whether an origin is a Zolvane server and, if so,
 * which name to show. A status below 400, redirects included, falls through to the body check.
 */
#include "core/server/probe.hpp"

#include "core/desktop/app_info.hpp"
#include "core/json/strict_json.hpp"

#include <fmt/format.h>

namespace zolvane {

Result<std::string> judge_probe_answer(const std::string& origin, long status,
                                       std::string_view body) {
    // A 404 gets its own text because the origin does answer but has no probe document. Other
    // statuses of 400 and above are reported with their number.
    if (status == 404)
        return fail(fmt::format("{} answers, but is not a Zolvane server.", origin));
    if (status >= 400)
        return fail(fmt::format("{} answered {}.", origin, status));

    const std::string not_ours = fmt::format("{} is not a Zolvane server.", origin);
    // Two "service" or "name" members would leave it open which one counts.
    const auto document = parse_strict_json(body, DuplicateKeys::refused_at_top_level);
    // Unparsable JSON, a duplicate top-level key and a non-object document all give the same
    // not-ours text.
    if (!document || !document->is_object())
        return fail(not_ours);
    const auto service = document->find("service");
    if (service == document->end() || !service->is_string() || *service != "zolvane")
        return fail(not_ours);
    const auto name = document->find("name");
    // A missing or non-string "name" falls back to the product name rather than failing.
    if (name != document->end() && name->is_string())
        return name->get<std::string>();
    return std::string(product_name);
}

} // namespace zolvane
