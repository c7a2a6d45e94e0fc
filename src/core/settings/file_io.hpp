#pragma once
// Reading and durably replacing small files of ours (settings, state).

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// mkdir -p. The error reads like "Permission denied (os error 13)".
Result<void> make_directories(const std::filesystem::path& dir);

// Writes `bytes` to `dir/<name>.tmp`, flushes it to the disk, renames it over `dir/<name>` and
// flushes the folder, so that after a crash of the machine the file is either the old or the
// new one, never empty. Creates `dir` first.
Result<void> replace_file_durably(const std::filesystem::path& dir, std::string_view name,
                                  std::string_view bytes);

} // namespace zolvane
