#include "core/server/user_agent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>

namespace zolvane {
namespace {

using namespace std::string_literals;

const std::string base = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like "
                         "Gecko) Version/17.0 Safari/605.1.15 ZolvaneDesktop/0.7.1";

// As the operating system fills the buffer: the name, then zero bytes up to 256.
std::string buffer(const std::string& name) {
    std::string bytes = name;
    bytes.resize(256, '\0');
    return bytes;
}

struct HostCase {
    const char* name;
    std::optional<std::string> raw;
    std::string suffix;
};

class ContentUserAgent : public testing::TestWithParam<HostCase> {};

TEST_P(ContentUserAgent, HostSuffix) {
    const auto& raw = GetParam().raw;
    const std::optional<std::string_view> view =
        raw ? std::optional<std::string_view>(*raw) : std::nullopt;
    EXPECT_EQ(content_user_agent(view), base + GetParam().suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentUserAgent,
    testing::Values(
        HostCase{"no_name", std::nullopt, ""},
        HostCase{"plain", buffer("build-01.lan"), " (host=build-01.lan)"},
        HostCase{"underscore_and_capitals", buffer("My_Box.LOCAL"), " (host=My_Box.LOCAL)"},
        HostCase{"without_buffer_padding", "laptop"s, " (host=laptop)"},
        HostCase{"trimmed", buffer(" \tlaptop\n"), " (host=laptop)"},
        HostCase{"trimmed_unicode_space", buffer("\xC2\xA0laptop\xE3\x80\x80"), " (host=laptop)"},
        HostCase{"empty", buffer(""), ""}, HostCase{"only_spaces", buffer("   "), ""},
        HostCase{"inner_space", buffer("my laptop"), ""},
        HostCase{"non_ascii_letter", buffer("caf\xC3\xA9"), ""},
        HostCase{"ill_formed_byte", buffer("host\xFF"), ""},
        HostCase{"parenthesis", buffer("a)b"), ""}, HostCase{"colon", buffer("a:b"), ""},
        HostCase{"253", buffer(std::string(253, 'a')), " (host=" + std::string(253, 'a') + ")"},
        HostCase{"254", buffer(std::string(254, 'a')), ""},
        HostCase{"253_after_trimming", buffer(" " + std::string(253, 'b') + " "),
                 " (host=" + std::string(253, 'b') + ")"},
        HostCase{"256_without_zero_byte", std::string(256, 'c'), ""},
        HostCase{"stops_at_first_zero_byte", "ab\0cd"s + std::string(251, '\0'), " (host=ab)"},
        HostCase{"zero_byte_hides_bad_tail", "ok\0bad name"s, " (host=ok)"}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST(RawHostName, IsTheSystemsName) {
    char expected[256] = {};
    ASSERT_EQ(gethostname(expected, sizeof expected), 0);
    const auto raw = raw_host_name();
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 256u);
    EXPECT_EQ(std::string(raw->c_str()), std::string(expected));
}

} // namespace
} // namespace zolvane
