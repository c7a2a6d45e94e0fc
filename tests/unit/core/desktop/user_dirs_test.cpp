#include "core/desktop/user_dirs.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(UserDirsTest, DownloadFolderFromTheFile) {
    const std::filesystem::path home = "/home/ann";
    struct Case {
        std::string text;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Stažené\"\n",
         "/home/ann/Stažené"},
        {"XDG_DOWNLOAD_DIR=\"/data/incoming/\"", "/data/incoming"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"", "/home/ann/My\"Files"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ann/b"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=relative", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(user_dir_from(c.text, "DOWNLOAD", home), c.expected) << c.text;
}

} // namespace
} // namespace zolvane
