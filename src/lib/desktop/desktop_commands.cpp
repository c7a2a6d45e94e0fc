#include "lib/desktop/desktop_commands.hpp"

#include "lib/app/managed_choices.hpp"
#include "lib/desktop/autostart.hpp"
#include "lib/desktop/notifications.hpp"
#include "lib/updates/update_switch.hpp"

#include <nlohmann/json.hpp>

namespace zolvane {

namespace {

std::string desktop_record(App& app) {
    return nlohmann::json{{"notifications", notifications_enabled(app)},
                          {"autostart", autostart_enabled()},
                          {"updates", updates_enabled(app)},
                          {"locked", managed_defaults().locked_names()}}
        .dump();
}

} // namespace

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
