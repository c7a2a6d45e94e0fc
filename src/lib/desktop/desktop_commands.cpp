#include "lib/desktop/desktop_commands.hpp"

#include "lib/app/managed_choices.hpp"
#include "lib/desktop/autostart.hpp"
#include "lib/desktop/do_not_disturb.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/updates/update_switch.hpp"
#include "lib/window/tray_host.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/window/shell.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

std::string desktop_record(App& app) {
    const DoNotDisturb quiet = do_not_disturb(app);
    const bool tray = platform::run_on_main_and_wait([] { return tray_host_present(); });
    return nlohmann::json{
        {"notifications", notifications_enabled(app)},
        {"autostart", autostart_enabled()},
        {"updates", updates_enabled(app)},
        {"locked", managed_defaults().locked_names()},
        {"tray", tray},
        {"do_not_disturb",
         {{"on", quiet.on},
          {"until", quiet.until ? nlohmann::json(static_cast<std::int64_t>(*quiet.until) * 1000)
                                : nlohmann::json(nullptr)},
          {"span", std::string(quiet_span_name(quiet.span))}}}}
        .dump();
}

void report_desktop(App& app) {
    platform::post_to_main([text = desktop_record(app)] {
        if (platform::Shell::exists())
            platform::Shell::get().web().emit_all("desktop", text);
    });
}

void get_desktop_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    reply->resolve(desktop_record(app));
}

void set_notifications_command(App& app, const CommandArgs& args,
                               const platform::CommandReplyPtr& reply) {
    auto on = args.boolean("on");
    if (!on)
        return reply->reject(on.error());
    if (auto refused = refuse_if_locked(ManagedChoice::notifications); !refused)
        return reply->reject(refused.error());
    if (auto saved = set_notifications_enabled(app, *on); !saved)
        return reply->reject(saved.error());
    reply->resolve(desktop_record(app));
}

void set_autostart_command(App& app, const CommandArgs& args,
                           const platform::CommandReplyPtr& reply) {
    auto on = args.boolean("on");
    if (!on)
        return reply->reject(on.error());
    if (auto refused = refuse_if_locked(ManagedChoice::start_at_login); !refused)
        return reply->reject(refused.error());
    if (auto written = set_autostart(*on); !written)
        return reply->reject(written.error());
    reply->resolve(desktop_record(app));
}

void set_do_not_disturb_command(App& app, const CommandArgs& args,
                                const platform::CommandReplyPtr& reply) {
    auto name = args.string("span");
    if (!name)
        return reply->reject(name.error());
    const auto span = quiet_span_from_name(*name);
    if (!span)
        return reply->reject("invalid args `span` for command `set_do_not_disturb`: no such span");
    if (auto saved = choose_do_not_disturb(app, *span); !saved)
        return reply->reject(saved.error());
    reply->resolve(desktop_record(app));
}

void set_updates_command(App& app, const CommandArgs& args,
                         const platform::CommandReplyPtr& reply) {
    auto on = args.boolean("on");
    if (!on)
        return reply->reject(on.error());
    if (auto saved = set_updates_enabled(app, *on); !saved)
        return reply->reject(saved.error());
    reply->resolve(desktop_record(app));
}

} // namespace zolvane
