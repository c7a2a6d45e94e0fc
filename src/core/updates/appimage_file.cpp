/*
 * Checks a downloaded file's layout by reading the 64-bit ELF header's table positions, then every
 * program and section header, to find the furthest byte the ELF program uses. check_appimage_file
 * then requires the type-2 mark at offset 8 and the SquashFS magic starting exactly at that end.
 */
#include "core/updates/appimage_file.hpp"

#include <algorithm>

namespace zolvane {
namespace {

constexpr std::string_view invalid_format = "invalid updater binary format";
constexpr std::size_t elf64_header_size = 64;
constexpr std::size_t program_header_size = 56;
constexpr std::size_t section_header_size = 64;
constexpr std::uint32_t section_without_bits = 8; // SHT_NOBITS: takes no room in the file

// Reads `width` bytes least significant first: 34 12 with width 2 gives 0x1234. The caller must
// keep at + width inside bytes.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Grows `end` to offset + size, unless that overflows.
void reach(std::uint64_t& end, std::uint64_t offset, std::uint64_t size) {
    // A sum that wraps around is smaller than offset, so such an entry leaves end unchanged.
    if (offset + size >= offset)
        end = std::max(end, offset + size);
}

bool table_fits(std::string_view bytes, std::uint64_t offset, std::uint64_t count,
                std::uint64_t entry_size) {
    // Written as a subtraction after checking offset, so offset + count * entry_size is never
    // formed and cannot wrap. count and entry_size come from 16-bit fields, so their product fits.
    return offset <= bytes.size() && count * entry_size <= bytes.size() - offset;
}

} // namespace

std::optional<std::uint64_t> elf_end(std::string_view bytes) {
    if (bytes.size() < elf64_header_size || !bytes.starts_with("\x7f"
                                                               "ELF"))
        return std::nullopt;
    constexpr unsigned char elf_class_64 = 2;
    constexpr unsigned char little_endian_data = 1;
    if (static_cast<unsigned char>(bytes[4]) != elf_class_64 ||
        static_cast<unsigned char>(bytes[5]) != little_endian_data)
        return std::nullopt;
    // These are the ELF64 header fields e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize and
    // e_shnum.
    const std::uint64_t phoff = little_endian(bytes, 32, 8);
    const std::uint64_t shoff = little_endian(bytes, 40, 8);
    const std::uint64_t phentsize = little_endian(bytes, 54, 2);
    const std::uint64_t phnum = little_endian(bytes, 56, 2);
    const std::uint64_t shentsize = little_endian(bytes, 58, 2);
    const std::uint64_t shnum = little_endian(bytes, 60, 2);
    // Entry sizes below the standard 56 and 64 bytes are refused, so the fields read below, up to
    // 40 bytes into each entry, stay inside the checked tables.
    if ((phnum > 0 &&
         (phentsize < program_header_size || !table_fits(bytes, phoff, phnum, phentsize))) ||
        (shnum > 0 &&
         (shentsize < section_header_size || !table_fits(bytes, shoff, shnum, shentsize))))
        return std::nullopt;

    std::uint64_t end = elf64_header_size;
    reach(end, phoff, phentsize * phnum);
    reach(end, shoff, shentsize * shnum);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t entry = phoff + i * phentsize;
        // Each program header's p_offset is at +8 and its p_filesz at +32.
        reach(end, little_endian(bytes, entry + 8, 8), little_endian(bytes, entry + 32, 8));
    }
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t entry = shoff + i * shentsize;
        // Sections of type 8 (sh_type at +4) occupy no file bytes, so their sh_offset (+24) and
        // sh_size (+32) do not move end.
        if (little_endian(bytes, entry + 4, 4) != section_without_bits)
            reach(end, little_endian(bytes, entry + 24, 8), little_endian(bytes, entry + 32, 8));
    }
    return end;
}

Result<void> check_appimage_file(std::string_view bytes) {
    constexpr std::string_view type_2_mark{"AI\x02", 3};
    constexpr std::string_view squashfs_magic = "hsqs";
    const auto end = elf_end(bytes);
    // *end can lie past the data when a header names bytes the file lacks; testing that before
    // substr keeps substr from being called with a start past the end.
    if (!end || bytes.substr(8, 3) != type_2_mark || *end > bytes.size() ||
        bytes.substr(*end, squashfs_magic.size()) != squashfs_magic)
        return fail(std::string(invalid_format));
    return {};
}

} // namespace zolvane
