/*
 * Pins the exact JSON text that to_json_text makes for a Status, key order included, and checks
 * with nlohmann::json that each text is valid JSON. Each case starts from a default Status and
 * changes a few fields through with. The fresh_install row shows the defaults: null server, update
 * and remote, agent off with no detail, and the moria theme.
 */
#include "core/agent_records/status.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zolvane {
namespace {

struct StatusCase {
    const char* name;
    Status status;
    std::string text;
};

// Takes any callable that changes a Status; the auto parameter makes this a template, so each
// lambda in the table is passed as is.
Status with(auto change) {
    Status status;
    change(status);
    return status;
}

class StatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, IsExact) {
    const std::string text = to_json_text(GetParam().status);
    EXPECT_EQ(text, GetParam().text);
    // Whatever we send, a standard JSON reader takes back.
    EXPECT_TRUE(nlohmann::json::accept(text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusText,
    testing::Values(
        StatusCase{"fresh_install", Status{},
                   R"({"version":"0.7.1","server":null,"linked":false,"agent":{"state":"off"},)"
                   R"("agent_wanted":false,"update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"elsewhere_pid_is_a_number", with([](Status& s) {
                       s.server = "https://chat.example.org";
                       s.linked = true;
                       s.agent = AgentState::elsewhere(731);
                   }),
                   R"({"version":"0.7.1","server":"https://chat.example.org","linked":true,)"
                   R"("agent":{"state":"elsewhere","detail":731},"agent_wanted":false,)"
                   R"("update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"largest_pid",
                   with([](Status& s) { s.agent = AgentState::elsewhere(4294967295u); }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"elsewhere","detail":4294967295},"agent_wanted":false,)"
                   R"("update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"failed_detail_is_escaped", with([](Status& s) {
                       s.agent = AgentState::failed("said \"no\"\nthen\t\\ \x01 \xE2\x80\x94");
                       s.agent_wanted = true;
                   }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"failed","detail":"said \"no\"\nthen\t\\ \u0001 )"
                   "\xE2\x80\x94"
                   R"("},"agent_wanted":true,"update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"failed_detail_empty", with([](Status& s) { s.agent = AgentState::failed(""); }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"failed","detail":""},"agent_wanted":false,)"
                   R"("update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"not_linked_starting_running_have_no_detail",
                   with([](Status& s) { s.agent = AgentState::not_linked(); }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"not_linked"},"agent_wanted":false,)"
                   R"("update":null,"remote":null,"theme":"moria"})"},
        StatusCase{"running_with_update_and_shire", with([](Status& s) {
                       s.agent = AgentState::running();
                       s.agent_wanted = true;
                       s.update = "0.8.0";
                       s.theme = Theme::shire;
                   }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"running"},"agent_wanted":true,)"
                   R"("update":"0.8.0","remote":null,"theme":"shire"})"},
        StatusCase{"remote_disabled_and_empty_is_an_object", with([](Status& s) {
                       s.agent = AgentState::starting();
                       s.remote = Remote{};
                   }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"starting"},"agent_wanted":false,"update":null,)"
                   R"("remote":{"enabled":false,"roots":[],"max_mode":"","terminal":false,)"
                   R"("restart_needed":false},"theme":"moria"})"},
        StatusCase{
            "remote_full_keeps_root_order", with([](Status& s) {
                s.remote = Remote{true, {"/srv/z", "/home/u/a \"b\"", "/a"}, "edit", true, true};
            }),
            R"({"version":"0.7.1","server":null,"linked":false,)"
            R"("agent":{"state":"off"},"agent_wanted":false,"update":null,)"
            R"("remote":{"enabled":true,"roots":["/srv/z","/home/u/a \"b\"","/a"],)"
            R"("max_mode":"edit","terminal":true,"restart_needed":true},"theme":"moria"})"},
        StatusCase{"ill_formed_bytes_are_replaced",
                   with([](Status& s) { s.agent = AgentState::failed("bad \xFF byte"); }),
                   R"({"version":"0.7.1","server":null,"linked":false,)"
                   R"("agent":{"state":"failed","detail":"bad )"
                   "\xEF\xBF\xBD"
                   R"( byte"},"agent_wanted":false,"update":null,"remote":null,"theme":"moria"})"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The expected key order is not alphabetical, so this also checks that to_json keeps insertion
// order instead of sorting keys.
TEST(RemoteJson, KeysInOrder) {
    const Remote remote{true, {"/x"}, "plan", false, true};
    EXPECT_EQ(to_json(remote).dump(),
              R"({"enabled":true,"roots":["/x"],"max_mode":"plan","terminal":false,)"
              R"("restart_needed":true})");
}

// Every expected text above embeds this same version string.
TEST(StatusVersion, IsTheCompiledInVersion) {
    EXPECT_EQ(Status{}.version, "0.7.1");
}

} // namespace
} // namespace zolvane
