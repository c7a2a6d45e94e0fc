#pragma once
// The one record of shared state of the running application.

#include "agent/supervisor.hpp"
#include "core/agent_records/remote.hpp"
#include "core/settings/settings.hpp"
#include "core/theme/theme.hpp"
#include "lib/app/guarded.hpp"
#include "lib/app/state_store.hpp"
#include "platform/window/native_menu.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zolvane {

// The tray menu's two items that are relabelled as the agent's state changes.
struct TrayItems {
    platform::MenuItemHandle status = nullptr;
    platform::MenuItemHandle toggle = nullptr;
};

class App {
public:
    App(std::filesystem::path settings_dir, std::unique_ptr<Agent> agent, Settings settings,
        Theme theme);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const std::filesystem::path& settings_dir() const { return m_settings_dir; }
    Agent& agent() { return *m_agent; }
    // Our own state beside settings.json; it has its own lock and is outside the lock order.
    StateStore& state() { return m_state; }
    // The saved server when it is one: a saved text that is not a URL (hand-edited, or from an
    // older version) stays in the settings file but counts as no server.
    std::optional<std::string> server();

    // Each member has a lock of its own. Where two are held, the order is: update, then
    // remote, then theme; tray, then the agent's own lock.
    Guarded<Settings> settings;
    Guarded<std::optional<TrayItems>> tray;
    Guarded<bool> linking{false};
    Guarded<std::optional<std::string>> update;
    Guarded<std::optional<Remote>> remote;
    Guarded<Theme> theme;

private:
    std::filesystem::path m_settings_dir;
    std::unique_ptr<Agent> m_agent;
    StateStore m_state;
};

// The registered application: set once by start-up, alive until the process ends.
void register_app(std::unique_ptr<App> app);
App* current_app();

} // namespace zolvane
