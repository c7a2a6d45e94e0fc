#include "lib/desktop/spelling.hpp"

#include "core/desktop/spelling_dictionaries.hpp"
#include "core/desktop/spelling_languages.hpp"
#include "platform/web/spell_checking.hpp"
#include "platform/window/shell.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace zolvane {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string spelling_record(App& app) {
    const auto installed = installed_spelling_languages();
    return nlohmann::json{{"installed", installed},
                          {"chosen", chosen_dictionaries(installed, spelling_choice(app))}}
        .dump();
}

} // namespace

std::vector<std::string> installed_spelling_languages() {
    return installed_dictionaries(dictionary_folders(&environment));
}

std::vector<std::string> spelling_choice(App& app) {
    const auto stored = app.state().get(spelling_state_key);
    if (stored.is_object()) {
        const auto languages = stored.find("languages");
        if (languages != stored.end() && languages->is_array() &&
            std::all_of(languages->begin(), languages->end(),
                        [](const auto& item) { return item.is_string(); }))
            return languages->get<std::vector<std::string>>();
    }
    return spelling_languages(platform::locale_language_names());
}

void apply_spelling(App& app) {
    platform::enable_spell_checking(platform::Shell::get().web().context(), spelling_choice(app));
}

void get_spelling_command(App& app, const CommandArgs&, const platform::CommandReplyPtr& reply) {
    reply->resolve(spelling_record(app));
}

void set_spelling_command(App& app, const CommandArgs& args,
                          const platform::CommandReplyPtr& reply) {
    auto languages = args.strings("languages");
    if (!languages)
        return reply->reject(languages.error());
    const auto installed = installed_spelling_languages();
    for (const auto& language : *languages)
        if (std::find(installed.begin(), installed.end(), language) == installed.end())
            return reply->reject(
                invalid_args_text("languages", "set_spelling", "no dictionary for " + language));
    const auto saved =
        app.state().set(spelling_state_key, nlohmann::json{{"languages", *languages}});
    // In use for this run even when the file could not be written.
    apply_spelling(app);
    if (!saved)
        return reply->reject(saved.error());
    reply->resolve(spelling_record(app));
}

} // namespace zolvane
