#include "../../temp_dir.hpp"
#include "core/diagnostics/log_redaction.hpp"
#include "core/diagnostics/rotating_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace zolvane {
namespace {

using unit_test::TempDir;

struct RedactCase {
    const char* text;
    const char* expected;
};

TEST(LogRedaction, KeepsHostAndPathAndDropsWhatMayBeSecret) {
    const RedactCase cases[] = {
        {"https://user:secret@chat.example.org/room?token=abc#frag",
         "https://chat.example.org/room"},
        {"http://127.0.0.1:8080/a/b?x=1", "http://127.0.0.1:8080/a/b"},
        {"https://chat.example.org", "https://chat.example.org/"},
        {"mailto:someone@example.org?subject=hi", "mailto:…"},
        {"data:text/plain,secret", "data:…"},
        {"no address here", "(not an address)"},
    };
    for (const RedactCase& c : cases)
        EXPECT_EQ(redact_address(c.text), c.expected) << c.text;
}

TEST(LogRedaction, RedactsEveryAddressInALineAndKeepsItOneLine) {
    const RedactCase cases[] = {
        {"download refused: https://evil.example/x.exe?sig=1 (not the server)",
         "download refused: https://evil.example/x.exe (not the server)"},
        {"from 'https://a:b@x.example/p#q' to \"HTTP://Y.example/?q\"",
         "from 'https://x.example/p' to \"http://y.example/\""},
        {"open mailto:me@example.org and javascript:alert(1)", "open mailto:… and javascript:…"},
        {"line one\nline two\r\tthree", "line one line two  three"},
        {"time 10:30 and key:value stay", "time 10:30 and key:value stay"},
    };
    for (const RedactCase& c : cases)
        EXPECT_EQ(redact_log_text(c.text), c.expected) << c.text;
}

TEST(RotatingLog, WritesTimedLinesAndKeepsAFewFilesOfItsSize) {
    TempDir dir;
    const auto file = dir.path() / "state" / "zolvane-desktop.log";
    RotatingLog log(file, {200, 3});
    const auto time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} +
                      std::chrono::hours(8) + std::chrono::minutes(57) +
                      std::chrono::milliseconds(1234);
    log.write("started https://u:p@chat.example.org/?k=v", time);
    ASSERT_EQ(
        log.last_lines(10),
        std::vector<std::string>{"2026-12-13T08:57:01.234Z started https://chat.example.org/"});

    // 60 lines of 45 bytes: files of at most 200 bytes, three of them, the oldest dropped.
    for (int i = 0; i < 60; ++i)
        log.write("event number " + std::to_string(100 + i), time);
    for (const char* name :
         {"zolvane-desktop.log", "zolvane-desktop.log.1", "zolvane-desktop.log.2"}) {
        ASSERT_TRUE(std::filesystem::exists(file.parent_path() / name)) << name;
        EXPECT_LE(std::filesystem::file_size(file.parent_path() / name), 200u) << name;
    }
    // A file is handed on only when the next line would not fit.
    for (const char* name : {"zolvane-desktop.log.1", "zolvane-desktop.log.2"})
        EXPECT_GT(std::filesystem::file_size(file.parent_path() / name), 200u - 42u) << name;
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "zolvane-desktop.log.3"));
    // The last lines across all three files; no more than they hold.
    const auto last = log.last_lines(9);
    ASSERT_EQ(last.size(), 9u);
    for (std::size_t i = 0; i < last.size(); ++i)
        EXPECT_EQ(last[i], "2026-12-13T08:57:01.234Z event number " + std::to_string(151 + i));
    EXPECT_LE(log.last_lines(1000).size(), 12u);
}

TEST(RotatingLog, ALongLineIsCutAndLinesFromManyThreadsStayWhole) {
    TempDir dir;
    RotatingLog log(dir.path() / "x.log", {1024 * 1024, 2});
    log.write(std::string(5000, 'a'));
    ASSERT_EQ(log.last_lines(1).size(), 1u);
    EXPECT_LE(log.last_lines(1)[0].size(), 1003u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();
    const auto lines = log.last_lines(800);
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines)
        EXPECT_NE(line.find(" thread "), std::string::npos) << line;
}

} // namespace
} // namespace zolvane
