#include "core/agent_records/status.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

namespace {

template <class T>
nlohmann::ordered_json optional_text(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

std::string to_json_text(const Status& status) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = status.version;
    json["server"] = optional_text(status.server);
    json["linked"] = status.linked;
    json["agent"] = to_json(status.agent);
    json["agent_wanted"] = status.agent_wanted;
    json["update"] = optional_text(status.update);
    json["remote"] = status.remote ? to_json(*status.remote) : nlohmann::ordered_json(nullptr);
    json["theme"] = theme_name(status.theme);
    // Building the record never fails: text that is not UTF-8 (a tool's stray bytes) is sent
    // with replacement characters instead of throwing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace zolvane
