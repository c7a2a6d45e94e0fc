/*
 * Reads and writes the user's update switch in App state and weighs it against the administrator's
 * preset and lock.
 */
#include "lib/updates/update_switch.hpp"

#include "lib/app/managed_choices.hpp"

namespace zolvane {

bool updates_enabled(App& app) {
    std::optional<bool> chosen;
    const auto stored = app.state().get(updates_state_key);
    // Only an object with a boolean "enabled" counts as a choice; {"enabled": "yes"} or a missing
    // key leaves chosen empty.
    if (stored.is_object())
        if (const auto enabled = stored.find("enabled");
            enabled != stored.end() && enabled->is_boolean())
            chosen = enabled->get<bool>();
    return effective_switch(chosen, managed_defaults().updates,
                            is_managed_lock(ManagedChoice::updates), true);
}

Result<void> set_updates_enabled(App& app, bool on) {
    if (auto refused = refuse_if_locked(ManagedChoice::updates); !refused)
        return refused;
    return app.state().set(updates_state_key, nlohmann::json{{"enabled", on}});
}

} // namespace zolvane
