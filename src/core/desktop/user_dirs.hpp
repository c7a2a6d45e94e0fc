#pragma once
// The XDG user folders file (`$XDG_CONFIG_HOME/user-dirs.dirs`), as xdg-user-dirs writes it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zolvane {

// The folder of `key` ("DOWNLOAD" reads XDG_DOWNLOAD_DIR) in the file's text: a quoted value
// that is "$HOME/…" or absolute. None when the key is missing, malformed or the home itself
// (which xdg-user-dirs writes for a disabled folder).
std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home);

} // namespace zolvane
