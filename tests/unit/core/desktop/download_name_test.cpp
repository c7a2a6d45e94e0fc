#include "core/desktop/download_name.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(DownloadNameTest, SuggestedNamesBecomePlainNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"a/b/", "download"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"  ...hidden ", "hidden"},
        {"line\nbreak\t.txt", "linebreak.txt"},
        {"trailing dots...", "trailing dots"},
        {"Überblick – März.pdf", "Überblick – März.pdf"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(plain_file_name(suggested), expected) << suggested;
}

TEST(DownloadNameTest, LongNamesAreCutOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "é"; // two bytes each
    const std::string plain = plain_file_name(name);
    EXPECT_EQ(plain.size(), 200u);
    EXPECT_EQ(plain, name.substr(0, 200));
    const std::string odd = "x" + name;
    EXPECT_EQ(plain_file_name(odd).size(), 199u) << "no half character at the end";
}

TEST(DownloadNameTest, NumberedNames) {
    EXPECT_EQ(numbered_file_name("report.pdf", 0), "report.pdf");
    EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_file_name("report.pdf", 12), "report (12).pdf");
    EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_file_name("README", 1), "README (1)");
    EXPECT_EQ(numbered_file_name(".profile", 1), ".profile (1)");
}

} // namespace
} // namespace zolvane
