#pragma once
// The persisted settings record.

#include <optional>
#include <string>

namespace zolvane {

struct Settings {
    std::optional<std::string> server; // an origin such as "https://chat.example.org"
    bool agent = false;                // the user wants the agent to run
    std::optional<std::string> theme;  // last reported theme base, "moria" or "shire"

    friend bool operator==(const Settings&, const Settings&) = default;
};

} // namespace zolvane
