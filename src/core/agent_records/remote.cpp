/*
 * Writes a Remote as an ordered JSON object so its keys always come out in member order, matching
 * what read_remote reads back.
 */
#include "core/agent_records/remote.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

nlohmann::ordered_json to_json(const Remote& remote) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["enabled"] = remote.enabled;
    json["roots"] = remote.roots; // an empty list stays an array
    json["max_mode"] = remote.max_mode;
    json["terminal"] = remote.terminal;
    json["restart_needed"] = remote.restart_needed;
    return json;
}

} // namespace zolvane
