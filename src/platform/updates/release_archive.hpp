#pragma once
// Release files packed as gzip-compressed tar archives.

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zolvane {

// True when the bytes begin with the gzip signature 1F 8B 08.
bool is_gzip(std::span<const std::uint8_t> bytes);

// The contents of the archive's first regular-file entry whose name ends in ".AppImage".
Result<std::string> extract_appimage(std::span<const std::uint8_t> archive_bytes,
                                     std::size_t max_size);

} // namespace zolvane
