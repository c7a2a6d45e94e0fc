#pragma once
// The command-line tool's answer about project folders.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

struct Remote {
    bool enabled = false;
    std::vector<std::string> roots;
    std::string max_mode;
    bool terminal = false;
    bool restart_needed = false;

    friend bool operator==(const Remote&, const Remote&) = default;
};

// Keys "enabled", "roots", "max_mode", "terminal", "restart_needed" in this order.
nlohmann::ordered_json to_json(const Remote& remote);

} // namespace zolvane
