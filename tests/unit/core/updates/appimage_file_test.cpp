/*
 * Checks elf_end on the running test program and check_appimage_file on a table of built byte
 * strings. By these cases, an accepted file is a 64-bit little-endian ELF carrying the type-2 mark
 * at offset 8, whose section headers lie inside the file, followed directly by data starting with
 * hsqs. Every refusal reports the same message.
 */
#include "core/updates/appimage_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zolvane {
namespace {

// Reads the running test binary through the /proc/self/exe link, so the test needs Linux procfs.
std::string read_self() {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A 64-bit little-endian ELF header with no program or section headers.
std::string bare_elf_header() {
    // Zeroed fields leave the program and section header counts at zero, so this ELF ends right
    // after its 64-byte header.
    std::string header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 2; // 64-bit
    header[5] = 1; // little-endian
    header[6] = 1; // version
    return header;
}

// Writes the mark into the ELF identification padding at offsets 8 to 10: the letters AI and type
// byte 2.
std::string marked(std::string elf) {
    elf.replace(8, 3, std::string("AI\x02", 3));
    return elf;
}

TEST(AppImageFileTest, TheEndOfARealElfProgramIsWhereItsFileEnds) {
    const std::string self = read_self();
    ASSERT_GT(self.size(), 64u);
    // The computed end of a real program must equal its size, so data appended after it is found
    // exactly where the image begins.
    EXPECT_EQ(elf_end(self), self.size());
    // Our own program marked as an AppImage, with an image behind it, passes.
    EXPECT_TRUE(check_appimage_file(marked(self) + "hsqs and the rest of an image").has_value());
}

TEST(AppImageFileTest, AnythingButAMarkedElfWithAnImageIsRefused) {
    const std::string header = bare_elf_header();
    std::string thirty_two_bit = marked(header);
    thirty_two_bit[4] = 1;
    std::string big_endian = marked(header);
    big_endian[5] = 2;
    // Offsets 40, 58 and 60 are e_shoff, e_shentsize and e_shnum in a 64-bit header. One 64-byte
    // section header at offset 64 would end at byte 128, but with hsqs appended the file is only
    // 68 bytes long.
    std::string sections_past_the_end = marked(header);
    sections_past_the_end[40] = '\x40'; // e_shoff 64
    sections_past_the_end[58] = 64;     // e_shentsize
    sections_past_the_end[60] = 1;      // e_shnum: one section header, which the file lacks
    std::string type_1 = header;
    type_1.replace(8, 3, std::string("AI\x01", 3));
    const struct {
        const char* what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"a marked ELF followed by an image", marked(header) + "hsqs...", true},
        {"nothing at all", "", false},
        {"a text file", "#!/bin/sh\necho new release\n", false},
        {"an ELF program without the mark", header + "hsqs...", false},
        {"a type-1 AppImage", type_1 + "hsqs...", false},
        {"a marked ELF without an image", marked(header), false},
        {"a marked ELF followed by something else", marked(header) + "PK\x03\x04", false},
        {"a 32-bit ELF", thirty_two_bit + "hsqs...", false},
        {"a big-endian ELF", big_endian + "hsqs...", false},
        {"section headers past the end", sections_past_the_end + "hsqs", false},
        {"a cut header", marked(header).substr(0, 40), false},
    };
    // All refusals share one message, so the test can pin the same string whatever check failed.
    for (const auto& c : cases) {
        const auto checked = check_appimage_file(c.bytes);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.what;
        if (!checked) {
            EXPECT_EQ(checked.error(), "invalid updater binary format") << c.what;
        }
    }
}

} // namespace
} // namespace zolvane
