#include "lib/app/app_state.hpp"

#include "core/url/url.hpp"

#include <atomic>

namespace zolvane {

namespace {

std::atomic<App*> g_app{nullptr};

} // namespace

App::App(std::filesystem::path settings_dir, std::unique_ptr<Agent> agent, Settings settings_,
         Theme theme_)
    : settings(std::move(settings_)), theme(theme_), m_settings_dir(std::move(settings_dir)),
      m_agent(std::move(agent)), m_state(m_settings_dir) {}

std::optional<std::string> App::server() {
    auto saved = settings.copy().server;
    if (saved && !Url::parse(*saved))
        return std::nullopt;
    return saved;
}

void register_app(std::unique_ptr<App> app) {
    // Never freed: workers and handlers may reach it until the process ends.
    g_app = app.release();
}

App* current_app() {
    return g_app.load();
}

} // namespace zolvane
