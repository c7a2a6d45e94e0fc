#include "lib/app/startup.hpp"

#include "agent/tool_locations.hpp"
#include "core/desktop/app_info.hpp"
#include "core/desktop/command_line.hpp"
#include "core/desktop/start_environment.hpp"
#include "core/settings/settings_store.hpp"
#include "core/updates/app_version.hpp"
#include "lib/agent/agent_commands.hpp"
#include "lib/agent/linking.hpp"
#include "lib/agent/project_folders.hpp"
#include "lib/app/desktop_actions.hpp"
#include "lib/app/launch_mode.hpp"
#include "lib/app/managed_choices.hpp"
#include "lib/app/quitting.hpp"
#include "lib/app/shell_config.hpp"
#include "lib/commands/commands.hpp"
#include "lib/desktop/autostart.hpp"
#include "lib/desktop/do_not_disturb.hpp"
#include "lib/desktop/downloads.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/diagnostics/diagnostics_log.hpp"
#include "lib/diagnostics/diagnostics_report.hpp"
#include "lib/server/certificate_trust.hpp"
#include "lib/server/server_passwords.hpp"
#include "lib/updates/updates.hpp"
#include "lib/window/app_icon.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_host.hpp"
#include "lib/window/tray_menu.hpp"
#include "platform/desktop/environment_fixes.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/updates/appimage_launch.hpp"
#include "platform/web/memory_release.hpp"
#include "platform/window/activation_token.hpp"
#include "platform/window/shell.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zolvane {

namespace {

// Where a packaged build keeps its bundled files: "<prefix>/lib/zolvane-desktop" beside
// "<prefix>/bin" (also inside an AppImage). None when there is no such directory.
std::optional<std::filesystem::path> resource_directory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const auto directory = exe.parent_path().parent_path() / "lib" / package_name;
    if (!std::filesystem::is_directory(directory, error))
        return std::nullopt;
    return directory;
}

void notify_agent_change(const AgentState& state) {
    log_agent_state(state);
    platform::post_to_main([state] {
        if (App* app = current_app())
            refresh_tray_items(*app, state);
    });
}

} // namespace

Result<void> build_shell(const StartOptions& options) {
    auto& shell = platform::Shell::create(web_host_config(options.pages));
    shell.web().set_call_gate(&may_call_commands);
    shell.web().set_command_handler(
        [](const platform::CommandCall& call, platform::CommandReplyPtr reply) {
            App* app = current_app();
            return app && dispatch_command(*app, call, reply);
        });
    // The window manager picks the size it draws at (twice as large at a scale of 2).
    if (auto icon = app_icon()) {
        auto twice = crisp_icon(icon.get(), 2);
        auto four_times = crisp_icon(icon.get(), 4);
        GList* icons = nullptr;
        for (GdkPixbuf* each : {icon.get(), twice.get(), four_times.get()})
            if (each)
                icons = g_list_append(icons, each);
        gtk_window_set_default_icon_list(icons);
        g_list_free(icons);
    }
    platform::release_memory_on_warning(shell.web().context());
    return {};
}

Result<App*> setup_app() {
    auto settings_dir = settings_directory();
    if (!settings_dir)
        return fail(settings_dir.error());
    start_diagnostics_log();
    log_event(fmt::format("start: Zolvane Desktop {}, WebKitGTK {}.{}.{}, GTK {}.{}.{}",
                          app_version, webkit_get_major_version(), webkit_get_minor_version(),
                          webkit_get_micro_version(), gtk_get_major_version(),
                          gtk_get_minor_version(), gtk_get_micro_version()));
    if (auto resources = resource_directory())
        record_resource_tool_path(*resources / "zolvane");
    auto log_dir = app_log_directory();
    if (!log_dir)
        return fail(log_dir.error());
    auto agent = std::make_unique<Agent>(*log_dir / "agent.log", &notify_agent_change);
    std::error_code error;
    const bool first_start = !std::filesystem::exists(*settings_dir / "settings.json", error);
    load_managed_defaults();
    Settings settings = load_settings(*settings_dir);
    if (auto preset = server_to_save(managed_defaults(), first_start, settings.server)) {
        settings.server = *preset;
        (void)save_settings(*settings_dir, settings);
    }
    if (auto autostart = start_at_login_to_apply(managed_defaults(), first_start))
        (void)set_autostart(*autostart);
    const Theme theme = theme_from_setting(settings.theme);
    const bool agent_wanted = settings.agent;
    register_app(
        std::make_unique<App>(*settings_dir, std::move(agent), std::move(settings), theme));
    App& app = *current_app();

    quit_on_signals(app);
    menu_actions().toggle = &toggle_agent;
    menu_actions().link = &link_from_menu;
    // The views' hooks go first; then the window, whose two web processes start while the tray
    // is made.
    start_notifications(app);
    start_do_not_disturb(app);
    start_downloads(app);
    // Before the window: without a tray a hidden start is a minimised one.
    start_tray_host_watch(app);
    set_tray_host_probe([] { return std::optional<bool>(tray_host_present()); });
    // Before the first load: pinned certificates are trusted from the start on.
    apply_certificate_pins(app);
    // Before the first request of ours: a server's or proxy's question for a password.
    answer_password_questions(app);
    // A saved text that is not an address opens the first-run page with it (open_main).
    const auto saved = app.settings.copy().server;
    const auto server = app.server();
    if (auto opened = open_main(app, saved); !opened) {
        log_event("start failed: " + opened.error());
        return fail(opened.error());
    }
    if (auto tray = build_tray(app); !tray)
        return fail(tray.error());
    menu_actions().update = &start_interactive_update_check;
    start_background_update_check(app);
    start_remote_refresh(app);
    if (agent_wanted && server)
        app.agent().start(*server);
    if (const auto action = take_start_action())
        platform::post_to_main([&app, action = *action] { run_desktop_action(app, action); });
    return &app;
}

int run(int argc, char** argv) {
    // The AppImage runtime's variables are ours to read, not our children's to inherit.
    adopt_appimage_environment();
    // Children get the environment as we found it, not our own adjustments below.
    keep_start_environment();
    const std::vector<std::string> args(argv, argv + argc);
    // The switches are read before anything else: none of them needs a window or the bus.
    const CommandLine line = read_command_line({args.begin() + (args.empty() ? 0 : 1), args.end()});
    for (const auto& warning : line.warnings)
        fmt::print(stderr, "{}\n", warning);
    switch (line.action) {
    case CommandLine::Action::version:
        fmt::print("{}\n", version_text());
        return 0;
    case CommandLine::Action::help:
        fmt::print("{}", usage_text());
        return 0;
    case CommandLine::Action::run:
        break;
    }
    set_start_hidden(line.hidden);
    set_start_action(line.desktop_action);
    platform::apply_environment_fixes();
    platform::SingleInstance::Outcome outcome{};
    auto instance = platform::SingleInstance::acquire(
        app_id, args,
        [](std::vector<std::string> argv, std::string) {
            // A second start shows the window, unless it too asks to stay in the tray.
            const bool hidden =
                !argv.empty() && read_command_line({argv.begin() + 1, argv.end()}).hidden;
            if (App* app = current_app(); app && !hidden)
                show_main(*app);
        },
        outcome, platform::SingleInstance::default_timeout,
        line.desktop_action ? std::string(desktop_action_name(*line.desktop_action)) : "");
    if (outcome == platform::SingleInstance::Outcome::handed_over)
        return 0;
    if (instance) {
        // The launcher's menu of a second start; an unknown action is dropped.
        instance->set_on_action([](std::string name, std::map<std::string, std::string> data) {
            // The launcher's token brings forward the window the action shows.
            const auto token = data.contains("activation-token") ? data["activation-token"]
                                                                 : data["desktop-startup-id"];
            platform::ActivationTokenScope held(token);
            App* app = current_app();
            if (const auto action = desktop_action_from_name(name); app && action)
                run_desktop_action(*app, *action);
        });
    }
    platform::adopt_start_activation_token();

    if (!platform::Shell::init_toolkit()) {
        fmt::print(stderr, "Zolvane Desktop could not start: cannot open the display\n");
        return 1;
    }
    if (auto built = build_shell(); !built) {
        fmt::print(stderr, "Zolvane Desktop could not start: {}\n", built.error());
        return 1;
    }
    return platform::Shell::get().run(
        [] {
            if (auto app = setup_app(); !app) {
                fmt::print(stderr, "Failed to setup app: {}\n", app.error());
                std::exit(1);
            }
        },
        [] {
            end_downloads();
            if (App* app = current_app())
                app->agent().stop();
        });
}

} // namespace zolvane
