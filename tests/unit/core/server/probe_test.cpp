#include "core/server/probe.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

const std::string origin = "https://chat.example.org";

struct ProbeCase {
    const char* name;
    long status;
    std::string body;
    bool accepted;
    std::string text; // the display name, or the rejection
};

class JudgeProbeAnswer : public testing::TestWithParam<ProbeCase> {};

TEST_P(JudgeProbeAnswer, Judges) {
    const auto judged = judge_probe_answer(origin, GetParam().status, GetParam().body);
    ASSERT_EQ(judged.has_value(), GetParam().accepted);
    EXPECT_EQ(judged ? *judged : judged.error(), GetParam().text);
}

const std::string not_ours = "https://chat.example.org is not a Zolvane server.";

INSTANTIATE_TEST_SUITE_P(
    Table, JudgeProbeAnswer,
    testing::Values(
        ProbeCase{"service_only", 200, R"({"service":"zolvane"})", true, "Zolvane"},
        ProbeCase{"named", 200, R"({"service":"zolvane","name":"Team chat","v":[1]})", true,
                  "Team chat"},
        ProbeCase{"empty_name", 200, R"({"name":"","service":"zolvane"})", true, ""},
        ProbeCase{"name_not_a_string", 200, R"({"service":"zolvane","name":7})", true, "Zolvane"},
        ProbeCase{"name_null", 200, R"({"service":"zolvane","name":null})", true, "Zolvane"},
        ProbeCase{"escaped_name", 200, R"({"service":"zolvane","name":"\u00c9quipe \"x\""})", true,
                  "\xC3\x89quipe \"x\""},
        ProbeCase{"ignored_values_beyond_double_range_and_lone_surrogate", 200,
                  R"({"service":"zolvane","v":1e999,"w":"\udead"})", true, "Zolvane"},
        ProbeCase{"name_beyond_double_range", 200, R"({"service":"zolvane","name":1e400})", true,
                  "Zolvane"},
        ProbeCase{"lone_surrogate_in_name", 200, R"({"service":"zolvane","name":"a\ud800"})", true,
                  "a\xEF\xBF\xBD"},
        ProbeCase{"nested_too_deep", 200,
                  R"({"service":"zolvane","v":)" + std::string(257, '[') + std::string(257, ']') +
                      "}",
                  false, not_ours},
        ProbeCase{"surrounding_white_space", 200, "\n {\"service\":\"zolvane\"}\r\n", true,
                  "Zolvane"},
        ProbeCase{"other_success_status", 203, R"({"service":"zolvane"})", true, "Zolvane"},
        ProbeCase{"status_399", 399, R"({"service":"zolvane"})", true, "Zolvane"},
        ProbeCase{"not_found", 404, R"({"service":"zolvane"})", false,
                  "https://chat.example.org answers, but is not a Zolvane server."},
        ProbeCase{"server_error", 500, "", false, "https://chat.example.org answered 500."},
        ProbeCase{"forbidden", 403, "<html>", false, "https://chat.example.org answered 403."},
        ProbeCase{"status_400", 400, "", false, "https://chat.example.org answered 400."},
        ProbeCase{"html", 200, "<!doctype html><html></html>", false, not_ours},
        ProbeCase{"empty_body", 200, "", false, not_ours},
        ProbeCase{"array", 200, R"([{"service":"zolvane"}])", false, not_ours},
        ProbeCase{"string", 200, R"("zolvane")", false, not_ours},
        ProbeCase{"no_service", 200, R"({"name":"x"})", false, not_ours},
        ProbeCase{"service_number", 200, R"({"service":1})", false, not_ours},
        ProbeCase{"service_null", 200, R"({"service":null})", false, not_ours},
        ProbeCase{"service_capitalised", 200, R"({"service":"Zolvane"})", false, not_ours},
        ProbeCase{"service_with_space", 200, R"({"service":"zolvane "})", false, not_ours},
        ProbeCase{"trailing_text", 200, R"({"service":"zolvane"} x)", false, not_ours},
        ProbeCase{"duplicate_service", 200, R"({"service":"other","service":"zolvane"})", false,
                  not_ours}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(JudgeProbeAnswerOrigin, IsTheOneGiven) {
    EXPECT_EQ(judge_probe_answer("http://[::1]:8080", 502, "").error(),
              "http://[::1]:8080 answered 502.");
    EXPECT_EQ(judge_probe_answer("http://10.0.0.2", 404, "").error(),
              "http://10.0.0.2 answers, but is not a Zolvane server.");
}

} // namespace
} // namespace zolvane
