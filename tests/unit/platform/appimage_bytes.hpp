#pragma once
// AppImage stand-ins for update tests: bytes that pass the installer's check, and this test
// program running as if our AppImage's runtime had started it.

#include "platform/updates/appimage_launch.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zolvane::testing {

// A bare 64-bit ELF header with the type-2 mark at offset 8, a SquashFS magic, then `body`.
inline std::string appimage_bytes(const std::string& body) {
    std::string bytes(64, '\0');
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = 2; // 64-bit
    bytes[5] = 1; // little-endian
    bytes[6] = 1; // version
    bytes.replace(8, 3, std::string("AI\x02", 3));
    return bytes + "hsqs" + body;
}

// The runtime's variables naming `image`, with APPDIR the folder of this program, adopted as
// the program does at start; forgotten again at the end of the scope.
class AsIfStartedFromAppImage {
public:
    explicit AsIfStartedFromAppImage(const std::filesystem::path& image) {
        const auto program = std::filesystem::canonical("/proc/self/exe");
        setenv("APPIMAGE", image.c_str(), 1);
        setenv("APPDIR", program.parent_path().c_str(), 1);
        adopt_appimage_environment();
    }
    ~AsIfStartedFromAppImage() { forget_appimage_launch(); }
    AsIfStartedFromAppImage(const AsIfStartedFromAppImage&) = delete;
    AsIfStartedFromAppImage& operator=(const AsIfStartedFromAppImage&) = delete;
};

} // namespace zolvane::testing
