#pragma once
// What a downloaded AppImage must look like before it may take the place of the installed one:
// an ELF program carrying the type-2 AppImage mark, followed by the SquashFS image it mounts.

#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zolvane {

// Where the ELF program at the start of `bytes` ends (the furthest of its headers, segments and
// sections), or none when it is no complete 64-bit little-endian ELF file.
std::optional<std::uint64_t> elf_end(std::string_view bytes);

// Refuses bytes that cannot be a type-2 AppImage: no ELF header, no "AI" 0x02 at offset 8, or
// no SquashFS image ("hsqs") right after the ELF program. Fails with "invalid updater binary
// format".
Result<void> check_appimage_file(std::string_view bytes);

} // namespace zolvane
