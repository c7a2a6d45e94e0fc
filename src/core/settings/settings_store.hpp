#pragma once
// The settings file: where it lives, how it is read at start-up and written after each change.

#include "core/result.hpp"
#include "core/settings/settings.hpp"

#include <filesystem>
#include <string>

namespace zolvane {

// The configuration base joined with the application id. The base is XDG_CONFIG_HOME when it
// is set, non-empty and absolute; otherwise the home directory (HOME when set and non-empty,
// else the account database) followed by ".config". Fails when there is no home directory.
Result<std::filesystem::path> settings_directory();

// Reads `settings.json` in `dir`. Never fails: a missing, unreadable, non-UTF-8 or malformed
// file (a repeated key and a value of the wrong type included) gives the defaults.
Settings load_settings(const std::filesystem::path& dir);

// The file's exact bytes: five lines, keys "server", "agent", "theme", and a final line feed.
std::string settings_text(const Settings& settings);

// Creates `dir` with its parents, writes `settings.json.tmp`, flushes it and renames it over
// `settings.json` (see replace_file_durably). The error reads like "Permission denied (os
// error 13)".
Result<void> save_settings(const std::filesystem::path& dir, const Settings& settings);

} // namespace zolvane
