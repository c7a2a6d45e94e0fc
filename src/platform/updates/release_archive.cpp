/*
 * Recognises gzip data by its first bytes and uses libarchive to pull an AppImage out of an
 * in-memory gzip-compressed tar. Entries are read in order. The first regular, non-hardlink file
 * whose name ends in ".AppImage" is read in 64 KiB chunks into a string capped at max_size.
 */
#include "platform/updates/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace zolvane {
namespace {

struct ArchiveDeleter {
    // The unique_ptr frees the reader on every return path of extract_appimage.
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

constexpr const char* invalid_format = "invalid updater binary format";

} // namespace

bool is_gzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08;
}

Result<std::string> extract_appimage(std::span<const std::uint8_t> archive_bytes,
                                     std::size_t max_size) {
    ArchiveReader reader{archive_read_new()};
    if (!reader)
        return fail(invalid_format);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) !=
        ARCHIVE_OK)
        return fail(invalid_format);

    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return fail("binary for the current target not found in the archive");
        // Warnings are accepted; any other status that is not OK ends the search with the format
        // error.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return fail(invalid_format);
        const char* name = archive_entry_pathname(entry);
        // A link or folder by that name carries no program; a hard-link entry is a regular
        // file in name only, its bytes are elsewhere (it reads as empty).
        if (!name || !std::string_view(name).ends_with(".AppImage") ||
            archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry))
            continue;

        std::string contents;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (count < 0)
                return fail(invalid_format);
            // A read of zero marks the end of the entry, so an empty file yields an empty string.
            if (count == 0)
                return contents;
            // The check comes before the append, so contents never exceeds max_size; with max_size
            // 100 and 90 bytes held, a 20-byte chunk fails.
            if (contents.size() + static_cast<std::size_t>(count) > max_size)
                return fail(
                    fmt::format("the AppImage in the archive is larger than {} bytes", max_size));
            contents.append(buffer, static_cast<std::size_t>(count));
        }
    }
}

} // namespace zolvane
