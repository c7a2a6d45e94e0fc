/*
 * Finds, reads and writes the settings file. settings_directory picks the folder from the
 * environment or the account database. load_settings passes the bytes from read_whole_file to
 * parse_settings and falls back to a default Settings on any failure. save_settings renders the
 * record with settings_text and hands those bytes to replace_file_durably, so reading and writing
 * share only the file name and the three keys.
 */
#include "core/settings/settings_store.hpp"

#include "core/desktop/app_info.hpp"
#include "core/json/strict_json.hpp"
#include "core/settings/file_io.hpp"
#include "core/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zolvane {

namespace {

constexpr const char* file_name = "settings.json";

// An unset variable and one set to the empty string both count as absent, so HOME="" falls through
// to the account database.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggested size; the first attempt then uses 1024 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // getpwuid_r reports ERANGE when the entry's strings do not fit. The buffer doubles and
        // the lookup repeats; once it reaches 1 MiB, a further ERANGE ends in no home.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // found stays null when the user id has no entry, and an empty home field is treated as no
        // home.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

std::optional<Settings> parse_settings(std::string_view text) {
    if (!is_valid_utf8(text))
        return std::nullopt;
    // Only the members read here must be unique; values of other keys are skipped unread.
    auto parsed = parse_strict_json(text, DuplicateKeys::refused_at_top_level);
    if (!parsed || !parsed->is_object())
        return std::nullopt;

    Settings settings;
    for (const auto& [key, value] : parsed->items()) {
        // A null value and a missing key both leave the field empty; any other non-string type
        // makes the whole file unusable, not just this key.
        if (key == "server" || key == "theme") {
            std::optional<std::string>& field = key == "server" ? settings.server : settings.theme;
            if (value.is_string())
                field = value.get<std::string>();
            else if (!value.is_null())
                return std::nullopt;
        } else if (key == "agent") {
            if (!value.is_boolean())
                return std::nullopt;
            settings.agent = value.get<bool>();
        }
    }
    // Unknown keys are ignored, and a missing "agent" leaves it false.
    return settings;
}

std::string json_string_or_null(const std::optional<std::string>& value) {
    if (!value)
        return "null";
    // With ensure_ascii false, non-ASCII text stays as UTF-8; the replace handler writes U+FFFD
    // for invalid bytes instead of throwing.
    return nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

Result<std::filesystem::path> settings_directory() {
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME such as "config" is ignored and the home directory is used
    // instead.
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/')) {
        base = *xdg;
    } else {
        auto home = environment("HOME");
        if (!home)
            home = account_home();
        if (!home)
            return fail("could not determine the configuration directory: no XDG_CONFIG_HOME "
                        "and no home directory");
        base = std::filesystem::path(*home) / ".config";
    }
    return base / app_id;
}

Settings load_settings(const std::filesystem::path& dir) {
    auto text = read_whole_file(dir / file_name);
    if (!text)
        return {};
    // A file that exists but does not parse also gives the defaults; the next save replaces it
    // whole.
    return parse_settings(*text).value_or(Settings{});
}

std::string settings_text(const Settings& settings) {
    return "{\n  \"server\": " + json_string_or_null(settings.server) +
           ",\n  \"agent\": " + (settings.agent ? "true" : "false") +
           ",\n  \"theme\": " + json_string_or_null(settings.theme) + "\n}\n";
}

Result<void> save_settings(const std::filesystem::path& dir, const Settings& settings) {
    return replace_file_durably(dir, file_name, settings_text(settings));
}

} // namespace zolvane
