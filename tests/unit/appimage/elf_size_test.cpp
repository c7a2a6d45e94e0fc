// Where the AppImage's file system starts: the end of the runtime's ELF file.
#include "elf_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Read callback for appimage_elf_end, with the byte vector as its context. Testing offset first
// keeps bytes.size() - offset from wrapping, so any read reaching past the end returns -1. For
// example, offset 1000 with size 64 on a 1050-byte image fails.
int read_bytes(void* source, uint64_t offset, void* buffer, size_t size) {
    const auto& bytes = *static_cast<const Bytes*>(source);
    if (offset > bytes.size() || size > bytes.size() - offset)
        return -1;
    std::memcpy(buffer, bytes.data() + offset, size);
    return 0;
}

// Passes a copy because the context is a non-const pointer; any nonzero return becomes nullopt.
std::optional<uint64_t> elf_end(const Bytes& bytes) {
    uint64_t end = 0;
    Bytes copy = bytes;
    if (appimage_elf_end(read_bytes, &copy, &end) != 0)
        return std::nullopt;
    return end;
}

// Writes ELF fields of either width and byte order into a zeroed file image.
struct ElfWriter {
    // wide selects the ELF64 layout over ELF32, and big selects big-endian over little-endian byte
    // order.
    bool wide;
    bool big;
    // 4096 zero bytes leave room for the tables placed at offset 1000.
    Bytes bytes = Bytes(4096, 0);

    // Writes the low size bytes of value. Byte i lands at at + i, or mirrored at at + size - 1 - i
    // when big: put(0, 0x0102, 2) gives 02 01, or 01 02 when big.
    void put(std::size_t at, uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + (big ? size - 1 - i : i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    void word(std::size_t at, uint64_t value) { put(at, value, wide ? 8 : 4); }

    // Fills the identification bytes (class, byte order, version) and the header fields for both
    // tables: their offsets, entry sizes (56 or 32 for segments, 64 or 40 for sections) and
    // counts. All other header bytes stay zero.
    void header(uint64_t phoff, int phnum, uint64_t shoff, int shnum) {
        std::memcpy(bytes.data(),
                    "\x7f"
                    "ELF",
                    4);
        bytes[4] = wide ? 2 : 1;
        bytes[5] = big ? 2 : 1;
        bytes[6] = 1;
        word(wide ? 32 : 28, phoff);
        word(wide ? 40 : 32, shoff);
        put(wide ? 54 : 42, wide ? 56 : 32, 2);
        put(wide ? 56 : 44, phnum, 2);
        put(wide ? 58 : 46, wide ? 64 : 40, 2);
        put(wide ? 60 : 48, shnum, 2);
    }
    // Sets only a program header's file offset and file size.
    void segment(uint64_t at, uint64_t offset, uint64_t filesz) {
        word(at + (wide ? 8 : 4), offset);
        word(at + (wide ? 32 : 16), filesz);
    }
    // Sets a section header's type, file offset and size.
    void section(uint64_t at, uint32_t type, uint64_t offset, uint64_t size) {
        put(at + 4, type, 4);
        word(at + (wide ? 24 : 16), offset);
        word(at + (wide ? 32 : 20), size);
    }
};

TEST(ElfEnd, IsTheFurthestEndOfHeadersSegmentsAndSectionsWithContents) {
    struct Case {
        const char* name;
        uint64_t segment_end;  // offset + filesz of the one segment
        uint64_t progbits_end; // offset + size of the section with contents
        uint64_t expected;
    };
    // Section headers: 2 at 1000 (64-bit: to 1128, 32-bit: to 1080). A NOBITS section reaching
    // 9000 always; it has no bytes in the file.
    const Case cases[] = {
        {"section table last", 200, 900, 0},
        {"a section's contents last", 200, 1500, 1500},
        {"a segment last", 2000, 900, 2000},
    };
    for (const bool wide : {true, false}) {
        for (const bool big : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (wide ? " ELF64" : " ELF32") +
                             (big ? " big-endian" : " little-endian"));
                ElfWriter elf{wide, big};
                const uint64_t phoff = wide ? 64 : 52;
                elf.header(phoff, 1, 1000, 3);
                elf.segment(phoff, 0, c.segment_end);
                const uint64_t entry = wide ? 64 : 40;
                // The PROGBITS section spans 300 to progbits_end. The NOBITS one claims 300 to
                // 9000, beyond every expected value, so it must not count.
                elf.section(1000, 1 /* PROGBITS */, 300, c.progbits_end - 300);
                elf.section(1000 + entry, 8 /* NOBITS */, 300, 8700);
                // For ELF64 this is 1000 + 3 * 64 = 1192, and for ELF32 1000 + 3 * 40 = 1120. Both
                // lie beyond 200 and 900, so the first row ends at the table.
                const uint64_t table_end = 1000 + 3 * entry;
                elf.section(1000 + 2 * entry, 0, 0, 0);
                // A zero expected field selects the table end.
                EXPECT_EQ(elf_end(elf.bytes), c.expected ? c.expected : table_end);
            }
        }
    }
}

TEST(ElfEnd, RefusesWhatIsNoElfFile) {
    ElfWriter truncated{true, false};
    truncated.header(64, 1, 1000, 2);
    // Two 64-byte section entries starting at 1000 need bytes up to 1128, but the image stops at
    // 1050.
    truncated.bytes.resize(1050); // the section table runs past the end
    ElfWriter bad_class{true, false};
    bad_class.header(64, 0, 0, 0);
    bad_class.bytes[4] = 7;
    ElfWriter bad_order{true, false};
    bad_order.header(64, 0, 0, 0);
    bad_order.bytes[5] = 0;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"a script", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}},
        {"only the magic", Bytes{0x7f, 'E', 'L', 'F'}},
        {"truncated", truncated.bytes},
        {"unknown class", bad_class.bytes},
        {"unknown byte order", bad_order.bytes},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(elf_end(bytes), std::nullopt) << name;
}

// The running test binary is copied with extra bytes appended. The end found through the
// descriptor-based entry point must equal the size of the unmodified program.
TEST(ElfEnd, OfARealProgramWithDataAppendedIsWhereTheDataStarts) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(self), {}};
    ASSERT_GT(program.size(), 1000u);
    const auto path =
        std::filesystem::temp_directory_path() / ("elf-end-test-" + std::to_string(getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        out << program << "hsqs and the rest of a file system";
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint64_t end = 0;
    EXPECT_EQ(appimage_elf_end_of_fd(fd, &end), 0);
    EXPECT_EQ(end, program.size());
    close(fd);
    std::filesystem::remove(path);
}

} // namespace
