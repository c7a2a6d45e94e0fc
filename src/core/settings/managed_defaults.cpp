/*
 * Reads the administrator's defaults file into ManagedDefaults and decides how those presets
 * combine with the user's own choices. Instead of failing, it collects one readable problem for
 * each thing it ignores. read_managed_defaults checks UTF-8 first, then strict JSON with every
 * duplicate key refused, then each known key. "locked" is set aside and read after all other keys,
 * so each lock can be checked against its value. effective_switch, server_to_save and
 * start_at_login_to_apply then apply presets and locks on each start.
 */
#include "core/settings/managed_defaults.hpp"

#include "core/json/strict_json.hpp"
#include "core/server/server_address.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace zolvane {

namespace {

// The only list that name lookup walks; a choice missing here could never be named in "locked".
constexpr std::array all_choices{ManagedChoice::server, ManagedChoice::updates,
                                 ManagedChoice::start_at_login, ManagedChoice::notifications};

std::optional<ManagedChoice> choice_named(std::string_view name) {
    for (ManagedChoice choice : all_choices)
        if (managed_choice_name(choice) == name)
            return choice;
    return std::nullopt;
}

// A choice has a value only when its key was read without a problem, so a lock on an ignored or
// absent value is refused.
bool has_value(const ManagedDefaults& defaults, ManagedChoice choice) {
    switch (choice) {
    case ManagedChoice::server:
        return defaults.server.has_value();
    case ManagedChoice::updates:
        return defaults.updates.has_value();
    case ManagedChoice::start_at_login:
        return defaults.start_at_login.has_value();
    case ManagedChoice::notifications:
        return defaults.notifications.has_value();
    }
    return false;
}

void read_switch(const nlohmann::json& value, std::string_view key, std::optional<bool>& into,
                 std::vector<std::string>& problems) {
    if (value.is_boolean())
        into = value.get<bool>();
    else
        problems.push_back(fmt::format("\"{}\" must be true or false; ignored", key));
}

void read_locks(const nlohmann::json& value, ManagedDefaults& defaults,
                std::vector<std::string>& problems) {
    if (!value.is_array()) {
        problems.push_back("\"locked\" must be a list of names; ignored");
        return;
    }
    for (const auto& entry : value) {
        if (!entry.is_string()) {
            problems.push_back(fmt::format("\"locked\": {} is no name; ignored", entry.dump()));
            continue;
        }
        const auto name = entry.get<std::string>();
        const auto choice = choice_named(name);
        if (!choice) {
            problems.push_back(fmt::format("\"locked\": unknown name \"{}\"; ignored", name));
        } else if (!has_value(defaults, *choice)) {
            problems.push_back(fmt::format(
                "\"locked\": \"{}\" has no usable value in the file; not locked", name));
        } else if (!defaults.is_locked(*choice)) {
            defaults.locked.push_back(*choice);
        }
    }
    // Sorting by enumeration order makes `locked`, and so locked_names, independent of the order
    // in the file.
    std::sort(defaults.locked.begin(), defaults.locked.end());
}

} // namespace

std::string_view managed_choice_name(ManagedChoice choice) {
    switch (choice) {
    case ManagedChoice::server:
        return "server";
    case ManagedChoice::updates:
        return "updates";
    case ManagedChoice::start_at_login:
        return "start_at_login";
    case ManagedChoice::notifications:
        return "notifications";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

bool ManagedDefaults::is_locked(ManagedChoice choice) const {
    return std::find(locked.begin(), locked.end(), choice) != locked.end();
}

std::vector<std::string> ManagedDefaults::locked_names() const {
    std::vector<std::string> names;
    for (ManagedChoice choice : locked)
        names.emplace_back(managed_choice_name(choice));
    return names;
}

ManagedDefaultsReading read_managed_defaults(std::string_view text) {
    ManagedDefaultsReading reading;
    auto& problems = reading.problems;
    // If this check or either of the two after it fails, the whole file is ignored and every
    // default stays empty.
    if (!is_valid_utf8(text)) {
        problems.push_back("not UTF-8 text; the whole file is ignored");
        return reading;
    }
    auto parsed = parse_strict_json(text, DuplicateKeys::refused_everywhere);
    if (!parsed) {
        problems.push_back(
            fmt::format("not valid JSON ({}); the whole file is ignored", parsed.error()));
        return reading;
    }
    if (!parsed->is_object()) {
        problems.push_back("not a JSON object; the whole file is ignored");
        return reading;
    }
    auto& defaults = reading.defaults;
    const nlohmann::json* locks = nullptr;
    for (const auto& [key, value] : parsed->items()) {
        if (key == "server") {
            if (!value.is_string()) {
                problems.push_back("\"server\" must be an address in a string; ignored");
                continue;
            }
            auto origin = normalize_server_address(value.get<std::string>());
            if (origin)
                defaults.server = std::move(*origin);
            else
                problems.push_back(fmt::format("\"server\": {}; ignored", origin.error()));
        } else if (key == "updates") {
            read_switch(value, key, defaults.updates, problems);
        } else if (key == "start_at_login") {
            read_switch(value, key, defaults.start_at_login, problems);
        } else if (key == "notifications") {
            read_switch(value, key, defaults.notifications, problems);
        } else if (key == "locked") {
            // Only a pointer is kept; `parsed` lives until the locks are read below.
            locks = &value;
        } else {
            problems.push_back(fmt::format("unknown key \"{}\"; ignored", key));
        }
    }
    // Locks last: a lock needs its value, wherever in the object it stands.
    if (locks)
        read_locks(*locks, defaults, problems);
    return reading;
}

// A lock counts only when there is a preset. Otherwise the user's choice wins, then the preset,
// then the program's default. For example, user false and preset true gives false when unlocked
// and true when locked.
bool effective_switch(std::optional<bool> users_choice, std::optional<bool> preset, bool locked,
                      bool program_default) {
    if (locked && preset)
        return *preset;
    if (users_choice)
        return *users_choice;
    return preset.value_or(program_default);
}

std::optional<std::string> server_to_save(const ManagedDefaults& defaults, bool first_start,
                                          const std::optional<std::string>& saved) {
    if (!defaults.server)
        return std::nullopt;
    // A locked server is returned only when it differs from the saved one, so an unchanged saved
    // value gives nothing to write.
    if (defaults.is_locked(ManagedChoice::server))
        return saved == defaults.server ? std::nullopt : defaults.server;
    // Unlocked, the preset is saved only on a first start with nothing saved, and never overrides
    // a server saved later.
    if (first_start && !saved)
        return defaults.server;
    return std::nullopt;
}

std::optional<bool> start_at_login_to_apply(const ManagedDefaults& defaults, bool first_start) {
    if (!defaults.start_at_login)
        return std::nullopt;
    // A locked preset is applied on every start; an unlocked one only on the first start, after
    // which the user's setting stands.
    if (defaults.is_locked(ManagedChoice::start_at_login) || first_start)
        return defaults.start_at_login;
    return std::nullopt;
}

} // namespace zolvane
