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
        // Bidirectional controls would make "invoice\u202Efdp.desktop" read "invoice…pdf".
        {"invoice\u202Efdp.desktop", "invoicefdp.desktop"},
        {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef.txt", "abcdef.txt"},
        {"\u2066x\u2067y\u2068z\u2069.txt", "xyz.txt"},
        {"left\u200Eright\u200Fmark\u061C.txt", "leftrightmark.txt"},
        // C1 controls (U+0080–U+009F), but not the letters next to them.
        {"a\u0080b\u0085c\u009F.txt", "abc.txt"},
        {"\u00A0nbsp \u00C0.txt", "\u00A0nbsp \u00C0.txt"},
        {"\u202E", "download"},
        {"\u202E.bashrc", "bashrc"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(plain_file_name(suggested), expected) << suggested;
}

TEST(DownloadNameTest, LongNamesAreCutOnACharacterBoundaryAndKeepTheirExtension) {
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "é"; // two bytes each
    const std::string plain = plain_file_name(name);
    EXPECT_EQ(plain.size(), 254u);
    EXPECT_EQ(plain, name.substr(0, 254));
    EXPECT_EQ(plain_file_name("x" + name).size(), 255u);
    EXPECT_EQ(plain_file_name("xy" + name).size(), 254u) << "no half character at the end";

    const std::string with_extension = plain_file_name(name + ".pdf");
    EXPECT_EQ(with_extension.size(), 254u);
    EXPECT_TRUE(with_extension.ends_with("é.pdf")) << with_extension;
    const std::string long_extension = "a." + std::string(300, 'x');
    EXPECT_EQ(plain_file_name(long_extension), long_extension.substr(0, 255))
        << "an extension that long is part of the name";
    EXPECT_EQ(plain_file_name(std::string(255, 'a')), std::string(255, 'a'));
}

TEST(DownloadNameTest, NumberedNames) {
    EXPECT_EQ(numbered_file_name("report.pdf", 0), "report.pdf");
    EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_file_name("report.pdf", 12), "report (12).pdf");
    EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_file_name("README", 1), "README (1)");
    EXPECT_EQ(numbered_file_name(".profile", 1), ".profile (1)");
}

TEST(DownloadNameTest, NumberedNamesStayWithin255Bytes) {
    const std::string stem(251, 's');
    const struct {
        std::string name;
        unsigned attempt;
        std::string expected;
    } cases[] = {
        {stem + ".pdf", 0, stem + ".pdf"},
        {stem + ".pdf", 1, std::string(247, 's') + " (1).pdf"},
        {stem + ".pdf", 12, std::string(246, 's') + " (12).pdf"},
        {std::string(255, 'r'), 3, std::string(251, 'r') + " (3)"},
        {std::string(100, 'e') + std::string(150, 'x') + "." + std::string(4, 'y'), 1,
         std::string(100, 'e') + std::string(146, 'x') + " (1)." + std::string(4, 'y')},
    };
    for (const auto& [name, attempt, expected] : cases) {
        const std::string numbered = numbered_file_name(name, attempt);
        EXPECT_EQ(numbered, expected) << name << " " << attempt;
        EXPECT_LE(numbered.size(), 255u);
    }
    std::string wide;
    for (int i = 0; i < 84; ++i)
        wide += "€"; // three bytes each: 252 bytes
    const std::string numbered = numbered_file_name(wide + ".md", 7);
    EXPECT_EQ(numbered, wide.substr(0, 246) + " (7).md") << "whole characters only";
    EXPECT_LE(numbered.size(), 255u);
}

} // namespace
} // namespace zolvane
