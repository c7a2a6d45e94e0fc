#pragma once
// Start at login: the XDG autostart entry `$XDG_CONFIG_HOME/autostart/org.zolvane.desktop.desktop`
// starts the program hidden in the tray. The switch is the file: on when it exists.

#include "core/result.hpp"

#include <filesystem>
#include <string>

namespace zolvane {

std::filesystem::path autostart_file();
bool autostart_enabled();
// Writes or removes the entry.
Result<void> set_autostart(bool on);

// The entry's text for the program at `program`.
std::string autostart_entry(const std::filesystem::path& program);

} // namespace zolvane
